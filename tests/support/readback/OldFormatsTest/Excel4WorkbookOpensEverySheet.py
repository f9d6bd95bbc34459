# Run by tests/engine/api/OldFormatsTest.cpp.
import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); print([(s.name, [s.row_values(r) for r in range(s.nrows)]) for s in b.sheets()])
