# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import openpyxl,sys
print([w.sheet_format.defaultRowHeight for w in openpyxl.load_workbook(sys.argv[1])])
