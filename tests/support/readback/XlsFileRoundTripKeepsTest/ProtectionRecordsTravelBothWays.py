# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    print(ws.title, ws.protection.sheet, ws.protection.password)
