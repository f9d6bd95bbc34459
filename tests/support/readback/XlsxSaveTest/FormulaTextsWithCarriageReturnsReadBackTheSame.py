# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, xlrd, openpyxl
old = xlrd.open_workbook(sys.argv[2])
formulas = openpyxl.load_workbook(sys.argv[1])
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
for s, f, v in zip(old.sheets(), formulas.worksheets, values.worksheets):
    for r in range(s.nrows):
        for c in range(s.ncols):
            text = s.cell_value(r, c)
            if isinstance(text, str) and '\r' in text and str(f.cell(r + 1, c + 1).value).startswith('='):
                print(f.cell(r + 1, c + 1).coordinate, v.cell(r + 1, c + 1).value == text)
