#!/usr/bin/python3
"""Seeds of the sheet_copy target: pairs of small workbooks other programs wrote (the copy-formula
workbook xlsxwriter wrote, LibreOffice's xls and xlsx of one table, xlsxwriter's tables with their own
formats and conditional formats), as a 3-byte length of the
first, a byte choosing which is freed first, the first file and the second."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
API = os.path.join(HERE, '..', 'tests', 'fixtures', 'engine', 'api')


TABLES = os.path.join(HERE, '..', 'tests', 'fixtures', 'engine', 'tables')


def read(name):
    folder = TABLES if name.startswith(('copy_dxf', 'visible_format')) else API
    with open(os.path.join(folder, name), 'rb') as f:
        return f.read()


pairs = [('copy_formulas.xlsx', 'same.xls', 0), ('same.xls', 'copy_formulas.xlsx', 1),
         ('copy_formulas.xlsx', 'same.xlsx', 1), ('same.xlsx', 'copy_formulas.xlsx', 0),
         ('copy_dxf_dest.xlsx', 'copy_dxf_source.xlsx', 1), ('visible_format.xlsx', 'copy_dxf_source.xlsx', 0)]
out = os.path.join(HERE, 'corpus', 'sheet_copy')
os.makedirs(out, exist_ok=True)
for i, (a, b, order) in enumerate(pairs):
    first, second = read(a), read(b)
    with open(os.path.join(out, 'pair%d' % (i + 1)), 'wb') as f:
        f.write(len(first).to_bytes(3, 'little') + bytes([order]) + first + second)
