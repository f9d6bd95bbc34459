# Run by tests/engine/api/OldFormatsTest.cpp.
import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); print(s.name, [s.row_values(r) for r in range(s.nrows)])
