# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import olefile,sys,struct
d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p=0;ids=[]
while not ids or ids[-1]!=10:
 i,l=struct.unpack_from('<HH',d,p);ids.append(i);p+=4+l
print(47 in ids)
