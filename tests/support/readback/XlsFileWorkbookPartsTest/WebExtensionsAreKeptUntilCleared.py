# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import sys,zipfile,openpyxl;openpyxl.load_workbook(sys.argv[1]);z=zipfile.ZipFile(sys.argv[1]);print(sorted(n for n in z.namelist() if 'webextension' in n),'webextensiontaskpanes' in z.read('_rels/.rels').decode())
