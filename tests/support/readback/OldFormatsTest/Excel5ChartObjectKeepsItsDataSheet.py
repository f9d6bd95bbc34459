# Run by tests/engine/api/OldFormatsTest.cpp.
import sys, xlrd, openpyxl; s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Sheet1'); print([s.row_values(r) for r in range(s.nrows)]); w = openpyxl.load_workbook(sys.argv[2])['Sheet1']; print([[c.value for c in r] for r in w.iter_rows()])
