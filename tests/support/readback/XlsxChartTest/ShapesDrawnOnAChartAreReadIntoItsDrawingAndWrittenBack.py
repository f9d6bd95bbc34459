# Run by tests/engine/features/XlsxChartTest.cpp.
import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); print([(s.name, s.nrows) for s in b.sheets()])
