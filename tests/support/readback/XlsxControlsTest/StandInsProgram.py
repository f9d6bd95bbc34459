# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Per sheet with OLE objects or controls: how many, how many stand-ins the drawing part holds for them (anchored
# hidden shapes naming legacy shapes), and what disagrees among those stand-ins, the VML shapes and the sheet's
# entries, else "ok".
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)

def cells(anchor):
    return tuple((c.find('{*}col').text, c.find('{*}row').text) for c in anchor.iter('{*}from', '{*}to'))
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet')):
    sheet = etree.fromstring(z.read(S))
    entries = {}
    for e in sheet.iter('{*}oleObject', '{*}control'):
        if etree.QName(e.getparent()).localname == 'Fallback': continue
        a = e.find('{*}*/{*}anchor')
        entries[e.get('shapeId')] = cells(a) if a is not None else None
    if not entries: continue
    parts = dict((kind, t) for t, kind in (resolve(S, i) for i, r in rels(S).items() if r.get('TargetMode') != 'External'))
    vml = set()
    if 'vmlDrawing' in parts:
        for v in etree.fromstring(z.read(parts['vmlDrawing'])).iter('{urn:schemas-microsoft-com:vml}shape'):
            vml.add((v.get('{urn:schemas-microsoft-com:office:office}spid') or v.get('id')).replace('_x0000_s', ''))
    problems, stand = [], {}
    ids = []
    if 'drawing' in parts:
        root = etree.fromstring(z.read(parts['drawing']))
        anchors = [a for a in root.iter('{*}twoCellAnchor', '{*}oneCellAnchor', '{*}absoluteAnchor')
                   if etree.QName(a.getparent()).localname in ('wsDr', 'Choice')]
        ids = [p.get('id') for p in root.iter('{*}cNvPr')]
        for a in anchors:
            for p in a.findall('{*}sp/{*}nvSpPr/{*}cNvPr'):
                c = p.find('.//{*}compatExt')
                if c is None: continue
                spid = c.get('spid').replace('_x0000_s', '')
                if p.get('hidden') != '1': problems.append('visible ' + spid)
                if p.get('id') != spid: problems.append('id %s names %s' % (p.get('id'), spid))
                if spid in stand: problems.append('twice ' + spid)
                stand[spid] = cells(a)
    if len(set(ids)) != len(ids): problems.append('ids repeat')
    for sid, where in sorted(entries.items()):
        if sid not in vml: problems.append('no VML shape ' + sid)
        if sid in stand and where is not None and stand[sid] != where: problems.append('stand-in of %s elsewhere' % sid)
    for spid in sorted(set(stand) - set(entries)): problems.append('stand-in of nothing ' + spid)
    print(S[14:], len(entries), len(stand), ' '.join(problems) or 'ok')
