# Run by tests/engine/api/XlsRealFilesTest.cpp.
import posixpath, sys, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
types = etree.fromstring(z.read('[Content_Types].xml'))
over = {t.get('PartName'): t.get('ContentType') for t in types.iter('{*}Override')}
ext = {t.get('Extension'): t.get('ContentType') for t in types.iter('{*}Default')}
found = []
for d in sorted(n for n in z.namelist() if n.startswith('xl/drawings/drawing')):
    rels = etree.fromstring(z.read('xl/drawings/_rels/' + posixpath.basename(d) + '.rels'))
    target = {r.get('Id'): r.get('Target') for r in rels}
    for b in etree.fromstring(z.read(d)).iter('{*}blip'):
        part = posixpath.normpath('xl/drawings/' + target[b.get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed')])
        kind = over.get('/' + part) or ext.get(part.rsplit('.', 1)[1])
        data = z.read(part)
        found.append(kind + (' v2' if data[10:14] == b'\x00\x11\x02\xff' else ''))
print(sorted(found))
