# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys
s=openpyxl.load_workbook(sys.argv[1]).security
print(s.lockStructure, s.workbookPassword)
