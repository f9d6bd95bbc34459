# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import olefile,sys
o=olefile.OleFileIO(sys.argv[1], write_mode=True)
d=o.openstream('EncryptionInfo').read()
o.write_stream('EncryptionInfo', d[:4] + b'\x10\0\0\0' + d[8:])
print('ok')
