# Run by tests/bridge/GridExcelTest.cpp.
import sys, datetime, openpyxl
a = openpyxl.load_workbook(sys.argv[1] + ('/' + sys.argv[2] + '.xlsx')).active
b = openpyxl.load_workbook(sys.argv[1] + ('/' + sys.argv[3] + '_saved.xlsx')).active
bad = []
for ra, rb in zip(a.iter_rows(), b.iter_rows()):
    for x, y in zip(ra, rb):
        if x.coordinate == 'A4': continue
        if x.value != y.value or (x.row > 1 and x.number_format != y.number_format): bad.append((x.coordinate, x.value, y.value, y.number_format))
print(a.max_row == b.max_row, bad[:5], b['A4'].value)
