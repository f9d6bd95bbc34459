#!/usr/bin/env python3
"""Loads a 1,000,000-cell xlsx (100,000 rows of 5 numbers and 5 shared
strings, written by xlsxwriter) and reads every cell's displayed text with
this engine, with the scripted driver as the user would ("open" and "dump in
0": every cell of the tab printed), with openpyxl (read_only=True, iterating
values), with R's readxl (read_excel) and with the npm package xlsx
under node, side by side; prints times, peak memory and the ratios. A reader
that is not installed is left out.

usage: /usr/bin/python3 bench/xlsx_load.py [BUILD_DIR] [WORK_DIR] [ROUNDS]
BUILD_DIR must be configured with -DSORVELIN_BENCH=ON (bench_xlsx_load).
WORK_DIR gets the workbook and a local npm install of xlsx.
"""
import os
import random
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
WORK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/sorvelin-xlsx-bench"
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
ROWS, COLS = 100000, 10
BOOK = os.path.join(WORK, "million.xlsx")


def make_book():
    import xlsxwriter
    rnd = random.Random(37)
    words = ["item %d %s" % (i, "abcdefghij"[i % 10] * (1 + i % 7)) for i in range(20000)]
    wb = xlsxwriter.Workbook(BOOK)
    ws = wb.add_worksheet("Data")
    for r in range(ROWS):
        for c in range(5):
            ws.write_number(r, c, rnd.randint(0, 100000) if c % 2 == 0 else round(rnd.random() * 1000, 3))
        for c in range(5, COLS):
            ws.write_string(r, c, words[rnd.randrange(len(words))])
    wb.close()


OPENPYXL = """
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = chars = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        for v in row:
            if v is not None:
                n += 1
                chars += len(str(v))
print(n, chars)
"""

SHEETJS = """
const XLSX = require(process.argv[3] + '/node_modules/xlsx');
const wb = XLSX.readFile(process.argv[2]);
let n = 0, chars = 0;
for (const name of wb.SheetNames) {
  const ws = wb.Sheets[name];
  for (const key in ws) {
    if (key[0] === '!') continue;
    n++;
    chars += String(ws[key].w !== undefined ? ws[key].w : ws[key].v).length;
  }
}
console.log(n, chars);
"""


READXL = """
suppressMessages(library(readxl))
path <- commandArgs(trailingOnly = TRUE)[1]
n <- 0
for (s in excel_sheets(path)) {
  x <- read_excel(path, sheet = s, col_names = FALSE, .name_repair = "minimal")
  n <- n + sum(!is.na(as.matrix(x)))
}
cat(n, "\\n")
"""


def timed(cmd):
    """Wall seconds, processor seconds (user + system), and peak resident
    kilobytes of a command, from GNU time."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M"] + cmd, capture_output=True, text=True, check=True)
    seconds, user, system, kb = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), float(user) + float(system), int(kb), out.stdout.strip()


def main():
    os.makedirs(WORK, exist_ok=True)
    if not os.path.exists(BOOK):
        make_book()
    if not os.path.isdir(os.path.join(WORK, "node_modules", "xlsx")):
        subprocess.run(["npm", "install", "--silent", "--no-save", "--prefix", WORK, "xlsx"], check=False)
    with open(os.path.join(WORK, "openpyxl_read.py"), "w") as f:
        f.write(OPENPYXL)
    with open(os.path.join(WORK, "sheetjs_read.js"), "w") as f:
        f.write(SHEETJS)
    drive = os.path.join(WORK, "open_dump.drive")
    with open(drive, "w") as f:
        f.write("open %s\ndump in 0\n" % BOOK)
    programs = {
        "sorvelin": [os.path.join(BUILD, "bin", "bench_xlsx_load"), "--load", BOOK],
        "drive": ["sh", "-c", '"$0" "$1" | wc -l', os.path.join(BUILD, "bin", "sorvelin-drive"), drive],
        "openpyxl": ["/usr/bin/python3", os.path.join(WORK, "openpyxl_read.py"), BOOK],
        "readxl": ["/usr/bin/Rscript", "-e", READXL, BOOK],
        "sheetjs": ["node", os.path.join(WORK, "sheetjs_read.js"), BOOK, WORK],
    }
    if not os.path.exists("/usr/bin/Rscript"):
        del programs["readxl"]
    if not os.path.isdir(os.path.join(WORK, "node_modules", "xlsx")):
        del programs["sheetjs"]
    times = {k: [] for k in programs}
    # On a busy machine wall time mostly measures waiting for a core; the
    # processor time of each program is printed beside it.
    cpu = {k: [] for k in programs}
    memory = {}
    outputs = {}
    order = list(programs)
    loads = []
    for i in range(ROUNDS):
        loads.append(os.getloadavg()[0])
        # A program that runs right after one that freed a lot of memory pays
        # more for its own first use of memory, so the order turns each round.
        for name in order[i % len(order):] + order[:i % len(order)]:
            cmd = programs[name]
            seconds, processor, kb, out = timed(cmd)
            times[name].append(seconds)
            cpu[name].append(processor)
            memory[name] = max(memory.get(name, 0), kb)
            outputs[name] = out
    cells = ROWS * COLS
    print("workbook: %s, %d bytes, %d cells" % (BOOK, os.path.getsize(BOOK), cells))
    print("%d rounds; load average (1 min) at their starts: median %.1f, %.1f to %.1f" % (
        ROUNDS, statistics.median(loads), min(loads), max(loads)))
    for name in programs:
        print("%-9s median %.2f s (processor %.2f s)  peak %6.1f MB  (%.1f bytes/cell)  -> %s" % (
            name, statistics.median(times[name]), statistics.median(cpu[name]), memory[name] / 1024,
            memory[name] * 1024 / cells, outputs[name]))
    ours = statistics.median(times["sorvelin"])
    ours_cpu = statistics.median(cpu["sorvelin"])
    for name, target in (("openpyxl", 10), ("sheetjs", 2)):
        if name in programs:
            print("%-8s / sorvelin: %.1fx wall, %.1fx processor (target %dx)" % (
                name, statistics.median(times[name]) / ours, statistics.median(cpu[name]) / ours_cpu, target))
    # The driver's side runs the program's real open into a tab and prints every cell.
    drive_s = statistics.median(times["drive"])
    print("drive open+dump: peak %.1f MiB, %.1f bytes/cell (target under 80 MiB)" % (
        memory["drive"] / 1024, memory["drive"] * 1024 / cells))
    for name, target in (("openpyxl", 0.1), ("readxl", 0.15)):
        if name in programs:
            print("drive open+dump / %s: %.3f wall, %.3f processor (target at most %.2f)" % (
                name, drive_s / statistics.median(times[name]),
                statistics.median(cpu["drive"]) / statistics.median(cpu[name]), target))


if __name__ == "__main__":
    main()
