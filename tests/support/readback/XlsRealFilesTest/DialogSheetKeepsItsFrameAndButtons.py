# Run by tests/engine/api/XlsRealFilesTest.cpp.
import posixpath, sys, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
found = []
for d in sorted(n for n in z.namelist() if n.startswith('xl/dialogsheets/sheet')):
    sheet = etree.fromstring(z.read(d))
    rels = etree.fromstring(z.read('xl/dialogsheets/_rels/' + posixpath.basename(d) + '.rels'))
    target = {r.get('Id'): r.get('Target') for r in rels}
    for l in sheet.iter('{*}legacyDrawing'):
        rid = l.get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id')
        vml = etree.fromstring(z.read(posixpath.normpath('xl/dialogsheets/' + target[rid])))
        for c in vml.iter('{urn:schemas-microsoft-com:office:excel}ClientData'):
            boxes = c.getparent().iter('{urn:schemas-microsoft-com:vml}textbox')
            found.append((c.get('ObjectType'), ' '.join(''.join(t for b in boxes for t in b.itertext()).split())))
print(sorted(found))
