# Run by tests/engine/api/XlsBlocksTest.cpp.
import struct,sys,olefile
d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p=0
while p+4<=len(d):
  i,l=struct.unpack_from('<HH',d,p)
  if i==0x221: print(d[p+12:p+16].hex())
  p+=4+l
