# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
import struct,sys,olefile
d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p=0
while p+4<=len(d):
    i,n=struct.unpack('<HH',d[p:p+4]); b=d[p+4:p+4+n]
    if i==0x868 and struct.unpack('<H',b[12:14])[0]==2:
        r=struct.unpack('<4H',b[27:35]); v=struct.unpack('<I',b[31+8:35+8])[0]
        c=struct.unpack('<H',b[43:45])[0]; w=b[45]&1
        print(r,hex(v),b[46:46+c*(1+w)].decode('utf-16-le' if w else 'latin-1'))
    p+=4+n
