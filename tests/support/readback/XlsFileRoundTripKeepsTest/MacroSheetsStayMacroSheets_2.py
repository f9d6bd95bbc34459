# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import olefile,struct,sys,xlrd
d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p=0;out=[]
while p+4<=len(d):
    rid,size=struct.unpack_from('<HH',d,p)
    if rid==0x85: out.append('kind%d'%d[p+9])
    if rid==0x809: out.append('bof%x'%struct.unpack_from('<H',d,p+6)[0])
    if rid==0x61: out.append('intl')
    p+=4+size
print(' '.join(out), xlrd.open_workbook(sys.argv[1]).sheet_names())
