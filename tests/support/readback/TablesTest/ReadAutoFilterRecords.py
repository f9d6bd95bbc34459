# Run by tests/engine/features/TablesTest.cpp.
# The AUTOFILTER records of an xls file's sheets as olefile reads them: per sheet, each record's body in hex.
import olefile,struct,sys
b=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
i=0;s=0
while i+4<=len(b):
    r,n=struct.unpack_from('<HH',b,i)
    if r==0x809 and struct.unpack_from('<H',b,i+6)[0]==0x10: s+=1
    if r==0x9E: print(s,b[i+4:i+4+n].hex())
    i+=4+n
