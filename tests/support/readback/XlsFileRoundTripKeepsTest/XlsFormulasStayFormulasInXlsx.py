# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
wb=openpyxl.load_workbook(sys.argv[1])
ws=wb.worksheets[0]
print([c.value for c in ws['B'] if c.value is not None])
