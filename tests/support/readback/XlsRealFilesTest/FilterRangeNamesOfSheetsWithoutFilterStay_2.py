# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); print(sorted((n.scope, n.name) for n in b.name_obj_list))
