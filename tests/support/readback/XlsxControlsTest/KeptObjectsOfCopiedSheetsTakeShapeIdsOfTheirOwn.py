# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile, re, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
O, V = '{urn:schemas-microsoft-com:office:office}', '{urn:schemas-microsoft-com:vml}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
seen, taken, faults, parts = {}, {}, [], 0
for sheet in sorted(n for n in z.namelist() if re.match(r'xl/worksheets/sheet\d+\.xml$', n)):
    rels = 'xl/worksheets/_rels/' + sheet.split('/')[-1] + '.rels'
    targets = {}
    if rels in z.namelist():
        for rel in etree.fromstring(z.read(rels)):
            targets[rel.get('Id')] = posixpath.normpath(posixpath.join('xl/worksheets', rel.get('Target')))
    root = etree.fromstring(z.read(sheet))
    legacy = [e.get(R + 'id') for e in root.iter() if etree.QName(e).localname == 'legacyDrawing']
    ids = set()
    if legacy:
        parts += 1
        vml = etree.fromstring(z.read(targets[legacy[0]]))
        clusters = set()
        for m in vml.iter(O + 'idmap'):
            clusters |= {int(c) for c in m.get('data').split(',') if c}
        for c in clusters:
            if c in taken: faults.append('%s: cluster %d of %s too' % (sheet, c, taken[c]))
            taken[c] = sheet
        for shape in vml.iter(V + 'shape'):
            n = int((shape.get(O + 'spid') or shape.get('id')).split('_s')[-1])
            ids.add(n)
            if n in seen: faults.append('%s: shape %d of %s too' % (sheet, n, seen[n]))
            seen[n] = sheet
            if n // 1024 not in clusters: faults.append('%s: shape %d outside its clusters' % (sheet, n))
    for e in root.iter():
        if etree.QName(e).localname in ('oleObject', 'control') and e.get('shapeId') and int(e.get('shapeId')) not in ids:
            faults.append('%s: %s names shape %s, which its drawing lacks' % (sheet, etree.QName(e).localname, e.get('shapeId')))
print('\n'.join(sorted(set(faults))) or 'shapes %d parts %d' % (len(seen), parts))
