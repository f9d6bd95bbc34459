# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,zipfile,openpyxl;openpyxl.load_workbook(sys.argv[1]);print([n for n in zipfile.ZipFile(sys.argv[1]).namelist() if 'customXml' in n])
