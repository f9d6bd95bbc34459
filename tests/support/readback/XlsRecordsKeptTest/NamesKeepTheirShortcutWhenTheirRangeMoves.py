# Run by tests/engine/api/XlsRecordsKeptTest.cpp.
import sys,xlrd
n=xlrd.open_workbook(sys.argv[1]).name_obj_list[0]
print(n.name, n.result.text)
