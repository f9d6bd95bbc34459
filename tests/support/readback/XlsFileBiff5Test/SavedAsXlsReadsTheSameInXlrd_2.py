# Run by tests/engine/api/XlsFileBiff5Test.cpp.
import sys, xlrd; print(xlrd.open_workbook(sys.argv[1]).biff_version)
