# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,xlrd;f=xlrd.open_workbook(sys.argv[1],formatting_info=True).font_list[0];print(f.name,f.height)
