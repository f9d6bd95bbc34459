#!/usr/bin/env python3
"""Loads an xls of 65,000 rows by 15 columns (8 number and 7 text columns, the
texts drawn from 20,000 words so LibreOffice writes them as shared strings)
with this engine, with the scripted driver as the user would ("open" and
"dump in 0": every cell of the tab printed) and with python3-xlrd (opening the
file and reading every value), side by side; then the same for the xls with a
formula column (bench/make_formula_data.py, 65,536 rows by 10 columns, made in
WORK_DIR); prints the median times, processor times, peak memory and the ratios.

usage: /usr/bin/python3 bench/xls_load.py [BUILD_DIR] [WORK_DIR] [ROUNDS]
BUILD_DIR must be configured with -DSORVELIN_BENCH=ON (bench_xls_load, sorvelin-drive).
WORK_DIR gets the CSV the workbook is made from and the workbook.
"""
import csv
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
WORK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/sorvelin-xls-bench"
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
ROWS, NUMBER_COLS, TEXT_COLS = 65000, 8, 7
BOOK = os.path.join(WORK, "rows65000.xls")


def make_book():
    rnd = random.Random(41)
    words = ["item %d %s" % (i, "abcdefghij"[i % 10] * (1 + i % 7)) for i in range(20000)]
    source = os.path.join(WORK, "rows65000.csv")
    with open(source, "w", newline="") as f:
        out = csv.writer(f)
        for _ in range(ROWS):
            numbers = [rnd.randint(0, 100000) if c % 2 == 0 else round(rnd.random() * 1000, 3)
                       for c in range(NUMBER_COLS)]
            out.writerow(numbers + [words[rnd.randrange(len(words))] for _ in range(TEXT_COLS)])
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                        "--infilter=CSV:44,34,76,1", "--convert-to", "xls", "--outdir", tmp, source],
                       check=True, capture_output=True)
        shutil.move(os.path.join(tmp, "rows65000.xls"), BOOK)


XLRD = """
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
cells = numbers = chars = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for v in sheet.row_values(r):
            cells += 1
            if isinstance(v, float):
                numbers += 1
            else:
                chars += len(v)
print(cells, "cells", numbers, "numbers", chars, "chars")
"""


FORMULAS = os.path.join(WORK, "formulas.xls")


def timed(cmd):
    """Wall seconds, processor seconds (user + system) and peak resident kilobytes of a command,
    from GNU time."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M"] + cmd, capture_output=True, text=True, check=True)
    seconds, user, system, kb = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), float(user) + float(system), int(kb), out.stdout.strip()


def side_by_side(programs):
    """Medians of wall and processor seconds, peak memory and the last output of each program,
    the order turning each round so that none always runs on a machine another just warmed."""
    times = {k: [] for k in programs}
    cpu = {k: [] for k in programs}
    memory = {}
    outputs = {}
    order = list(programs)
    for i in range(ROUNDS):
        for name in order[i % len(order):] + order[:i % len(order)]:
            seconds, processor, kb, out = timed(programs[name])
            times[name].append(seconds)
            cpu[name].append(processor)
            memory[name] = max(memory.get(name, 0), kb)
            outputs[name] = out
    for name in programs:
        print("%-9s median %.2f s (all: %s), processor %.2f s  peak %6.1f MB  -> %s" % (
            name, statistics.median(times[name]), " ".join("%.2f" % t for t in times[name]),
            statistics.median(cpu[name]), memory[name] / 1024, outputs[name]))
    return ({k: statistics.median(v) for k, v in times.items()}, {k: statistics.median(v) for k, v in cpu.items()})


def main():
    os.makedirs(WORK, exist_ok=True)
    if not os.path.exists(BOOK):
        make_book()
    script = os.path.join(WORK, "xlrd_read.py")
    with open(script, "w") as f:
        f.write(XLRD)
    drive = os.path.join(WORK, "open_dump.drive")
    with open(drive, "w") as f:
        f.write("open %s\ndump in 0\n" % BOOK)
    programs = {
        "sorvelin": [os.path.join(BUILD, "bin", "bench_xls_load"), "--load", BOOK],
        "drive": ["sh", "-c", '"$0" "$1" | wc -l', os.path.join(BUILD, "bin", "sorvelin-drive"), drive],
        "xlrd": ["/usr/bin/python3", script, BOOK],
    }
    # Other work on the machine slows both sides, not always alike: say how busy it was.
    load_before = " ".join("%.2f" % v for v in os.getloadavg())
    print("workbook: %s, %d bytes, %d cells" % (BOOK, os.path.getsize(BOOK), ROWS * (NUMBER_COLS + TEXT_COLS)))
    wall, cpu = side_by_side(programs)
    print("load average before: %s, after: %s" % (load_before, " ".join("%.2f" % v for v in os.getloadavg())))
    print("xlrd / sorvelin: %.1fx (target 10x)" % (wall["xlrd"] / wall["sorvelin"]))
    print("drive open+dump / xlrd: %.3f wall, %.3f processor (target at most 0.12)" % (
        wall["drive"] / wall["xlrd"], cpu["drive"] / cpu["xlrd"]))

    if not os.path.exists(FORMULAS):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_formula_data.py"), WORK], check=True)
    drive = os.path.join(WORK, "open_dump_formulas.drive")
    with open(drive, "w") as f:
        f.write("open %s\ndump in 0\n" % FORMULAS)
    load_before = " ".join("%.2f" % v for v in os.getloadavg())
    print("workbook with formulas: %s, %d bytes" % (FORMULAS, os.path.getsize(FORMULAS)))
    wall, cpu = side_by_side({
        "drive": ["sh", "-c", '"$0" "$1" | wc -l', os.path.join(BUILD, "bin", "sorvelin-drive"), drive],
        "xlrd": ["/usr/bin/python3", script, FORMULAS],
    })
    print("load average before: %s, after: %s" % (load_before, " ".join("%.2f" % v for v in os.getloadavg())))
    print("formulas: drive open+dump / xlrd: %.3f wall, %.3f processor (target at most 0.12)" % (
        wall["drive"] / wall["xlrd"], cpu["drive"] / cpu["xlrd"]))


if __name__ == "__main__":
    main()
