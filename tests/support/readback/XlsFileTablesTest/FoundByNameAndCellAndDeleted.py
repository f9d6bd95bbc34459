# Run by tests/engine/api/XlsFileTablesTest.cpp.
import openpyxl,sys;w=openpyxl.load_workbook(sys.argv[1]);print([(s.title,sorted(s.tables.keys())) for s in w])
