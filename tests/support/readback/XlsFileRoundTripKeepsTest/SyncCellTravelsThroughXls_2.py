# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
p = openpyxl.load_workbook(sys.argv[1]).active.sheet_properties
print(p.syncRef, p.syncHorizontal)
