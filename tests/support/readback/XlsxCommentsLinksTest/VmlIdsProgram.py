# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
# The shape numbers of every legacy drawing part but the header pictures' ("_x0000_s" ids and "o:spid"), then,
# for each drawing part, its "cNvPr" ids that are not unique in it.
import sys, re, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
numbers = []
for name in sorted(n for n in z.namelist() if n.endswith('.vml')):
    root = etree.fromstring(z.read(name))
    for shape in root.iter('{urn:schemas-microsoft-com:vml}shape'):
        if shape.get('type') == '#_x0000_t75' and re.match('^[LCR][HF]', shape.get('id', '')): continue
        spid = shape.get('{urn:schemas-microsoft-com:office:office}spid') or shape.get('id')
        numbers.append(spid)
print(len(numbers), len(set(numbers)))
for name in sorted(n for n in z.namelist() if re.match('xl/drawings/drawing[0-9]+.xml$', n)):
    ids = [e.get('id') for e in etree.fromstring(z.read(name)).iter() if etree.QName(e).localname == 'cNvPr']
    print(name, sorted(set(i for i in ids if ids.count(i) > 1)))
