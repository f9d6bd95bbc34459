# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); print([(s.cell_type(r, 0), s.cell_value(r, 0)) for r in range(3)])
