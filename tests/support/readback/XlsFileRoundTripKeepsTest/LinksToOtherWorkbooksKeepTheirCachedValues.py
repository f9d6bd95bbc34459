# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
book=wb._external_links[0].externalBook
print([(n.name,n.sheetId) for n in book.definedNames])
print([(c.r,c.v) for d in book.sheetDataSet.sheetData for r in d.row for c in r.cell])
print(wb.active['A1'].value, wb.active['A2'].value)
