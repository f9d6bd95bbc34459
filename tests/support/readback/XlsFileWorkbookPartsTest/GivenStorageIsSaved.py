# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);print(sorted(('/'.join(p),o.openstream(p).read()) for p in o.listdir()))
