#!/usr/bin/python3
"""Writes corpus/xlsx_load/formula_column.xlsx: a column of formulas of one shape (=A1*2,
=A2*2, ...) as xlsxwriter writes them, each "f" plain and on its own, with cached results of
every type a formula cell stores (number, text, boolean, error, none).

usage: make_formula_column_seed.py
"""
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "corpus", "xlsx_load", "formula_column.xlsx"))
    ws = wb.add_worksheet("Data")
    results = [2, "four", True, "#N/A", 10, None, 14.5, False, "", 20]
    for r, result in enumerate(results):
        ws.write_number(r, 0, r + 1)
        if result is None:
            ws.write_formula(r, 1, "=A%d*2" % (r + 1))
        else:
            ws.write_formula(r, 1, "=A%d*2" % (r + 1), None, result)
    wb.close()


if __name__ == "__main__":
    main()
