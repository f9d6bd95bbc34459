# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import olefile,struct,sys
data=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos=0
while pos+4<=len(data):
    rid,size=struct.unpack_from('<HH',data,pos)
    body=data[pos+4:pos+4+size]
    if rid==0x89A: print('mtr',*struct.unpack_from('<III',body,12))
    if rid==0x88C: print('compat',*struct.unpack_from('<I',body,12))
    if rid==0x1C1: print('calcid',*struct.unpack_from('<I',body,4))
    pos+=4+size
