#!/usr/bin/env python3
"""Opens workbooks with a formula column (bench/make_formula_data.py: 100,000 rows by 10
columns, the last =A2*2 down the column with cached results, as xlsx and as the xls LibreOffice
saves of it) with the scripted driver as the user would ("open" and "dump in 0": every cell of
the tab printed), beside openpyxl (read_only=True, iterating values) and R's readxl for the xlsx
and python3-xlrd for the xls; then the engine's own open and first full recalculation
(bench_formula_load --load). Prints medians, peak memory and the ratios. A reader that is not
installed is left out.

usage: /usr/bin/python3 bench/formula_load.py [BUILD_DIR] [WORK_DIR] [ROUNDS]
BUILD_DIR must be configured with -DSORVELIN_BENCH=ON (bench_formula_load, sorvelin-drive).
"""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
WORK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/sorvelin-formula-bench"
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
XLSX = os.path.join(WORK, "formulas.xlsx")
XLS = os.path.join(WORK, "formulas.xls")
XLSX_CELLS, XLS_CELLS = 100000 * 10, 65536 * 10

OPENPYXL = """
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        n += sum(v is not None for v in row)
print(n)
"""

READXL = """
suppressMessages(library(readxl))
path <- commandArgs(trailingOnly = TRUE)[1]
x <- read_excel(path, col_names = FALSE, .name_repair = "minimal")
cat(sum(!is.na(as.matrix(x))), "\\n")
"""

XLRD = """
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
n = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        n += len(sheet.row_values(r))
print(n)
"""


def timed(cmd):
    """Wall seconds and peak resident kilobytes of a command, from GNU time."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, capture_output=True, text=True, check=True)
    seconds, kb = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kb), out.stdout.strip()


def side_by_side(book, cells, others):
    drive = book + ".drive"
    with open(drive, "w") as f:
        f.write("open %s\ndump in 0\n" % book)
    programs = {"drive": ["sh", "-c", '"$0" "$1" | wc -l', os.path.join(BUILD, "bin", "sorvelin-drive"), drive]}
    programs.update(others)
    times = {k: [] for k in programs}
    memory = {}
    outputs = {}
    order = list(programs)
    load_before = " ".join("%.2f" % v for v in os.getloadavg())
    for i in range(ROUNDS):
        # The order turns each round, so none always runs on a machine another just warmed.
        for name in order[i % len(order):] + order[:i % len(order)]:
            seconds, kb, out = timed(programs[name])
            times[name].append(seconds)
            memory[name] = max(memory.get(name, 0), kb)
            outputs[name] = out
    print("workbook: %s, %d bytes, %d cells" % (book, os.path.getsize(book), cells))
    print("load average before: %s, after: %s" % (load_before, " ".join("%.2f" % v for v in os.getloadavg())))
    for name in programs:
        print("%-9s median %.2f s (all: %s)  peak %6.1f MB (%.1f bytes/cell)  -> %s" % (
            name, statistics.median(times[name]), " ".join("%.2f" % t for t in times[name]), memory[name] / 1024,
            memory[name] * 1024 / cells, outputs[name]))
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    os.makedirs(WORK, exist_ok=True)
    if not (os.path.exists(XLSX) and os.path.exists(XLS)):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_formula_data.py"), WORK], check=True)
    scripts = {}
    for name, text in (("openpyxl_read.py", OPENPYXL), ("xlrd_read.py", XLRD)):
        scripts[name] = os.path.join(WORK, name)
        with open(scripts[name], "w") as f:
            f.write(text)
    others = {"openpyxl": ["/usr/bin/python3", scripts["openpyxl_read.py"], XLSX]}
    if os.path.exists("/usr/bin/Rscript"):
        others["readxl"] = ["/usr/bin/Rscript", "-e", READXL, XLSX]
    xlsx = side_by_side(XLSX, XLSX_CELLS, others)
    for name, target in (("openpyxl", 0.1), ("readxl", 0.15)):
        if name in xlsx:
            print("drive open+dump / %s: %.3f (target at most %.2f)" % (name, xlsx["drive"] / xlsx[name], target))
    xls = side_by_side(XLS, XLS_CELLS, {"xlrd": ["/usr/bin/python3", scripts["xlrd_read.py"], XLS]})
    print("drive open+dump / xlrd: %.3f (target at most 0.25)" % (xls["drive"] / xls["xlrd"]))
    for book in (XLSX, XLS):
        out = subprocess.run([os.path.join(BUILD, "bin", "bench_formula_load"), "--load", book], capture_output=True,
                             text=True, check=True)
        print("%s: %s" % (os.path.basename(book), out.stdout.strip()))


if __name__ == "__main__":
    main()
