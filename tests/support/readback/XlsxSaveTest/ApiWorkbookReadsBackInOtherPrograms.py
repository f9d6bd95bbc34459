# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
s = wb.worksheets[0]
for c in ('A1', 'B1', 'A2', 'B2', 'A4'):
    print(c, repr(s[c].value), s[c].number_format)
print([str(r) for r in s.merged_cells.ranges])
print(round(s.column_dimensions['A'].width, 2), s.row_dimensions[2].height)
p = s.page_setup; m = s.page_margins
print(p.paperSize, p.orientation, m.left, m.top, m.right, m.bottom, m.header, m.footer)
t = wb.worksheets[1]
print(wb.sheetnames, repr(t['A1'].value), repr(t['A2'].value))
print(openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]['B2'].value)
