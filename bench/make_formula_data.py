#!/usr/bin/python3
"""Writes the formula benchmarks' input: formulas.xlsx, ROWS rows by 10 columns (a header
row, then the columns of make_workbook_data.py with the last one a formula, =A2*2 down the
column, each with its cached result, as xlsxwriter writes every formula on its own), and
formulas.xls, the same workbook saved by LibreOffice (its first 65,536 rows: all an xls
holds; LibreOffice shares the formulas of the column).

usage: make_formula_data.py DIR [ROWS]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import xlsxwriter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_open_merge_data import HEADER  # noqa: E402
from make_workbook_data import write_columns  # noqa: E402


def make_xlsx(path, rows):
    rnd = random.Random(7)
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    money = wb.add_format({"num_format": "0.00"})
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_row(0, 0, HEADER[:9] + ["Double"])
    for i in range(rows - 1):
        r = i + 1
        write_columns(ws, r, i + 1, rnd, money, day)
        ws.write_formula(r, 9, "=A%d*2" % (r + 1), None, (i + 1) * 2)
    wb.close()


def make_xls(source, path):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                        "--convert-to", "xls", "--outdir", tmp, source], check=True, capture_output=True)
        shutil.move(os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".xls"), path)


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    os.makedirs(out, exist_ok=True)
    xlsx = os.path.join(out, "formulas.xlsx")
    make_xlsx(xlsx, rows)
    make_xls(xlsx, os.path.join(out, "formulas.xls"))


if __name__ == "__main__":
    main()
