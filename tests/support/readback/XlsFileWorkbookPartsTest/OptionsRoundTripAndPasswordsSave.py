# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import openpyxl,sys;p=openpyxl.load_workbook(sys.argv[1]).active.protection;print(p.password,p.sheet,p.sort)
