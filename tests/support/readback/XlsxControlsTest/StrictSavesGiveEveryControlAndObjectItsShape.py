# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)

def strict_shapes():
    S = 'xl/worksheets/sheet1.xml'
    drawing = next((t for t, kind in (resolve(S, i) for i in rels(S)) if kind == 'drawing'), None)
    shapes, ids = {}, []
    for pr in etree.fromstring(z.read(drawing)).iter('{*}cNvPr') if drawing else []:
        ids.append(pr.get('id'))
        e = pr.getparent().getparent()
        blip = e.find('{*}blipFill/{*}blip')
        shapes[pr.get('id')] = (etree.QName(e).localname,
                                any(etree.QName(a).localname == 'grpSp' for a in e.iterancestors()),
                                ''.join(t.text or '' for t in e.iter('{*}t')),
                                resolve(drawing, [v for k, v in blip.attrib.items() if k.endswith('}embed')][0])[0]
                                if blip is not None else None)
    for e in etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control'):
        if etree.QName(e.getparent()).localname == 'Fallback': continue
        line = etree.QName(e).localname + ' ' + (e.get('name') or e.get('progId') or '') + ': '
        s = shapes.get(e.get('shapeId'))
        if s is None:
            print(line + 'no shape')
            continue
        line += s[0] + (' in a group' if s[1] else '') + (' ' + repr(s[2]) if s[2] else '')
        if s[3]:
            own = [p.get(k) for p in e for k in p.attrib if k.endswith('}id')]
            line += ' preview ' + ('stored once' if own and resolve(S, own[0])[0] == s[3] else 'of its own')
        print(line)
    print('repeated ids', sorted(set(i for i in ids if ids.count(i) > 1)))
strict_shapes()
