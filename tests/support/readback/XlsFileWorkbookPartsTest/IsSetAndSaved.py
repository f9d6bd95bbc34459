# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,openpyxl;f=openpyxl.load_workbook(sys.argv[1])._fonts[0];print(f.name,f.sz)
