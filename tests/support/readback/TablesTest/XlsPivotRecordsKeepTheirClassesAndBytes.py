# Run by tests/engine/features/TablesTest.cpp.
import olefile,struct,sys,hashlib
d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p=0;h=hashlib.md5();n=0
while p+4<=len(d):
    i,s=struct.unpack_from('<HH',d,p)
    if i in (0xB0,0xB1,0xB2,0xB4,0xB5,0xB6,0xC5,0xD5,0xE3,0xF1,0x100,0x802):
        h.update(d[p:p+4+s]);n+=1
    p+=4+s
print(n,h.hexdigest())
