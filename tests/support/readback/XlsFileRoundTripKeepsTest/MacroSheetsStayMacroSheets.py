# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import zipfile,re,sys
z=zipfile.ZipFile(sys.argv[1])
q=chr(34)
def attrs(text,tag,*names):
    return [[re.search(' '+n+'='+q+'([^'+q+']*)',e).group(1) for n in names]
            for e in re.findall('<'+tag+' [^>]*>',text)]
rels=dict((i,(t.rsplit('/',1)[1],g)) for i,t,g in
  attrs(z.read('xl/_rels/workbook.xml.rels').decode(),'Relationship','Id','Type','Target'))
types=dict(attrs(z.read('[Content_Types].xml').decode(),'Override','PartName','ContentType'))
for rid, in attrs(z.read('xl/workbook.xml').decode(),'sheet','r:id'):
    kind,target=rels[rid]; part=target[1:] if target[0]=='/' else 'xl/'+target
    print(kind,part,types['/'+part],z.read(part).decode().split('>',2)[1].split()[0])
import openpyxl
print(openpyxl.load_workbook(sys.argv[1]).sheetnames)
