# Run by tests/engine/api/XlsFileSearchSortTest.cpp.
import openpyxl,sys;print(openpyxl.load_workbook(sys.argv[1])['Sort'].auto_filter.ref)
