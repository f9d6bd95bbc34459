# Run by tests/engine/api/XlsRecordsKeptTest.cpp.
import sys,xlrd
s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(s.cell_value(0,1), s.cell_value(4,3))
