# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import sys,zipfile,re
from lxml import etree
A='{http://schemas.openxmlformats.org/drawingml/2006/main}'
X='{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
z=zipfile.ZipFile(sys.argv[1])
for sp in etree.fromstring(z.read('xl/drawings/drawing1.xml')).iter(X+'sp'):
    ps=sp.findall(X+'txBody/'+A+'p')
    f=sp.find(X+'txBody/'+A+'p/'+A+'fld')
    if f is None:
        print(sp.get('textlink'),'no field');continue
    r=f.find(A+'rPr')
    print(sp.get('textlink'),len(ps),f.get('type'),bool(re.fullmatch('[{][0-9A-F-]{36}[}]',f.get('id'))),[c.tag.split('}')[1] for c in f],f.findtext(A+'t'),r.get('sz'))
