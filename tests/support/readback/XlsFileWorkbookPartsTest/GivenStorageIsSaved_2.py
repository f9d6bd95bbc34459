# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);print(sorted('/'.join(p) for p in o.listdir()))
