# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);print(o.exists('_VBA_PROJECT_CUR'),o.exists('Workbook'))
