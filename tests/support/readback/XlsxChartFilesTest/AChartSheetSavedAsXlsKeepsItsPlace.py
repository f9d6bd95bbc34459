# Run by tests/engine/features/XlsxChartFilesTest.cpp.
import sys,xlrd; print(xlrd.open_workbook(sys.argv[1]).sheet_names())
