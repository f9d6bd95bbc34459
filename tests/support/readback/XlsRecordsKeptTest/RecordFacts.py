# A fact of the records (id, body) of the workbook stream of the xls argv[1], the one argv[2] names.
import olefile,struct,sys
data=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
recs=[]
pos=0
while pos+4<=len(data):
    rid,size=struct.unpack_from('<HH',data,pos)
    recs.append((rid,data[pos+4:pos+4+size]))
    pos+=4+size
fact=sys.argv[2]
if fact=='tab ids':
    print([r[1].hex() for r in recs if r[0]==0x13d])
elif fact=='formula options':
    print(sorted(struct.unpack_from('<H',b,14)[0] for r,b in recs if r==6))
elif fact=='setup options':
    print([hex(struct.unpack_from('<H',b,10)[0]) for r,b in recs if r==0xa1])
elif fact=='name keys':
    print([chr(b[2]) for r,b in recs if r==0x18])
else:
    sys.exit('no such fact: '+fact)
