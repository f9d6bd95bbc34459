# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
ws=openpyxl.load_workbook(sys.argv[1]).active
print(ws['C2'].value, ws['C3'].value, ws['E1'].value)
