# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
# The protection records of each part of a workbook stream, one "id body" line each, parts
# separated by their BOF; a file encrypted with the password a protected structure gets is
# decrypted first, as other programs do when they open it.
import io,msoffcrypto,olefile,struct,sys
data=open(sys.argv[1],'rb').read()
office=msoffcrypto.OfficeFile(io.BytesIO(data))
if office.is_encrypted():
    print('encrypted')
    office.load_key(password='VelvetSweatshop')
    out=io.BytesIO(); office.decrypt(out); data=out.getvalue()
stream=olefile.OleFileIO(io.BytesIO(data)).openstream('Workbook').read()
pos=0
while pos+4<=len(stream):
    rid,size=struct.unpack_from('<HH',stream,pos)
    if rid in (0x809,0x12,0x13,0x19,0x63,0xdd,0x1af,0x1bc):
        print('%04x %s'%(rid,'' if rid==0x809 else stream[pos+4:pos+4+size].hex()))
    pos+=4+size
