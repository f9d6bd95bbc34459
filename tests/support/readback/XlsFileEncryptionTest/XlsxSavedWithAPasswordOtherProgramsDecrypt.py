# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); print(sorted('/'.join(e) for e in o.listdir()))
