# Run by tests/bridge/GridExcelObjectsTest.cpp.
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
a = ws._images[0].anchor._from
print(len(ws._images), a.row, a.col, repr(ws['A1'].comment.text))
print(ws['B1'].hyperlink.target, ws['C1'].hyperlink.target, ws['A5'].value, ws.row_dimensions[5].hidden)
