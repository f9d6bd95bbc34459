# Run by tests/engine/xls/EncryptedPackageTest.cpp.
import msoffcrypto,sys,io
f=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))
f.load_key(password='abc')
print(f.secret_key.hex())
