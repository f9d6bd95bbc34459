#!/usr/bin/python3
"""Writes the workbook benchmark's input: FILES xlsx files of ROWS data rows by 10 columns
(with a header row), the same columns as make_open_merge_data.py (numbers, texts and a
date column).

usage: make_workbook_data.py DIR [FILES] [ROWS]
"""
import datetime
import os
import random
import sys

import xlsxwriter

# The same columns and values as the CSV benchmark's input.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_open_merge_data import CITY, FIRST, HEADER, LAST, STATUS  # noqa: E402


def write_columns(ws, r, number, rnd, money, day):
    """The first nine columns of a data row: id, names, city, code, quantity, price, status, day."""
    ws.write_number(r, 0, number)
    ws.write_string(r, 1, rnd.choice(FIRST))
    ws.write_string(r, 2, rnd.choice(LAST))
    ws.write_string(r, 3, rnd.choice(CITY))
    ws.write_string(r, 4, "PRD-%05d" % rnd.randrange(100000))
    ws.write_number(r, 5, rnd.randrange(1, 10000))
    ws.write_number(r, 6, round(rnd.random() * 5000, 2), money)
    ws.write_string(r, 7, rnd.choice(STATUS))
    ws.write_datetime(r, 8, datetime.datetime(2024, rnd.randrange(1, 13), rnd.randrange(1, 29)), day)


def main():
    out = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 50000
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(7)
    for n in range(files):
        wb = xlsxwriter.Workbook(os.path.join(out, "part%02d.xlsx" % n), {"constant_memory": True})
        ws = wb.add_worksheet("Data")
        money = wb.add_format({"num_format": "0.00"})
        day = wb.add_format({"num_format": "yyyy-mm-dd"})
        ws.write_row(0, 0, HEADER)
        for i in range(rows):
            r = i + 1
            k = rnd.random()
            note = "late, call" if k < 0.05 else ("checked twice" if k < 0.5 else "")
            write_columns(ws, r, n * rows + i + 1, rnd, money, day)
            if note:
                ws.write_string(r, 9, note)
        wb.close()


if __name__ == "__main__":
    main()
