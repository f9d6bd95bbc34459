# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
# The record ids of the workbook stream, one "id size" line each.
import olefile,struct,sys
ole=olefile.OleFileIO(sys.argv[1])
data=ole.openstream('Workbook').read()
pos=0
while pos+4<=len(data):
    rid,size=struct.unpack_from('<HH',data,pos)
    print('%04x %d'%(rid,size))
    pos+=4+size
