# The cells of the workbook argv[1] and of its save argv[2] that differ (A4 aside), and A4 saved.
import sys, openpyxl
a = openpyxl.load_workbook(sys.argv[1]).active
b = openpyxl.load_workbook(sys.argv[2]).active
bad = []
for ra, rb in zip(a.iter_rows(), b.iter_rows()):
    for x, y in zip(ra, rb):
        if x.coordinate != 'A4' and (x.data_type, x.value) != (y.data_type, y.value):
            bad.append((x.coordinate, x.data_type, x.value, y.data_type, y.value))
print(a.max_row == b.max_row, bad[:5], b['A4'].data_type, b['A4'].value)
