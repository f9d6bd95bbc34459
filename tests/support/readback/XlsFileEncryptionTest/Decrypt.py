# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import msoffcrypto,sys
f=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))
f.load_key(password=sys.argv[2])
f.decrypt(open(sys.argv[3],'wb'))
print('ok')
