# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import olefile,struct,io,zipfile,sys,posixpath;from lxml import etree;d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read();p=0;raw=b''
while p+4<=len(d):
 t,l=struct.unpack_from('<HH',d,p);b=d[p+4:p+4+l];p+=4+l
 if t==0x896:raw=b
 elif t==0x87f and raw:raw+=b[12:]
z=zipfile.ZipFile(io.BytesIO(raw[16:]));o=zipfile.ZipFile(sys.argv[2]);r='{http://schemas.openxmlformats.org/officeDocument/2006/relationships}';t=etree.fromstring(z.read('xl/theme/theme1.xml'));ids=[b.get(r+'embed') for b in t.iter('{http://schemas.openxmlformats.org/drawingml/2006/main}blip')];rels={e.get('Id'):e.get('Target') for e in etree.fromstring(z.read('xl/theme/_rels/theme1.xml.rels'))};print([z.read(posixpath.normpath('xl/theme/'+rels[i]))==o.read('xl/media/image1.png') for i in ids])
