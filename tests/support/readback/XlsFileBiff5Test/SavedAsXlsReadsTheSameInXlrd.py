# Run by tests/engine/api/XlsFileBiff5Test.cpp.
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
print([(s.name, [[c.value for c in r] for r in s.get_rows()]) for s in b.sheets()])
