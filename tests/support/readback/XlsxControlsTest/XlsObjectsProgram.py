# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The OLE objects of every sheet of an xlsx package (second argument) made from an xls file (first
# argument): per object its program id, the kind and content type of its data part, whether that
# part is one of the xls file's object storages (same class id, same streams, same bytes) or the
# package one of them holds, the kind and content type of its preview, its anchor and its shape (its VML
# shape with the kinds of its pictures, else a picture of the drawing with its shape id); then the pictures
# of the drawings and whether any two media parts hold the same bytes. Either dialect.
import sys, zipfile, posixpath, io, hashlib, warnings, olefile, openpyxl
from lxml import etree
src, f = sys.argv[1], sys.argv[2]
# openpyxl knows no Strict namespaces: it warns and finds no sheets there.
warnings.simplefilter('ignore')
openpyxl.load_workbook(f)
xo = olefile.OleFileIO(src)
storages = sorted(set(p[0] for p in xo.listdir() if p[0].startswith('MBD')))
z = zipfile.ZipFile(f)

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
def same(data):
    if data[:2] == b'PK':
        for m in storages:
            if xo.exists(m + '/Package') and xo.openstream(m + '/Package').read() == data:
                return m + ' package'
        return 'no storage'
    o = olefile.OleFileIO(io.BytesIO(data))
    own = sorted('/'.join(p) for p in o.listdir())
    for m in storages:
        theirs = sorted('/'.join(p[1:]) for p in xo.listdir() if p[0] == m)
        if theirs == own and xo.getclsid(m) == o.root.clsid and all(
                xo.openstream(m + '/' + s).read() == o.openstream(s).read() for s in own):
            return m
    return 'no storage'
def rid(e):
    return next(v for k, v in e.attrib.items() if k.endswith('}id'))
O = '{urn:schemas-microsoft-com:office:office}'
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet')):
    shapes = {}
    for vid in rels(S):
        t, kind = resolve(S, vid)
        if kind == 'drawing':
            for pr in etree.fromstring(z.read(t)).iterfind('.//{*}pic/{*}nvPicPr/{*}cNvPr'):
                shapes.setdefault(pr.get('id'), 'picture')
        if kind != 'vmlDrawing': continue
        for shape in etree.fromstring(z.read(t)).iter('{urn:schemas-microsoft-com:vml}shape'):
            pics = [resolve(t, i.get(O + 'relid'))[1] for i in shape.iter('{urn:schemas-microsoft-com:vml}imagedata')]
            shapes[shape.get('id').replace('_x0000_s', '')] = 'shape ' + ' '.join(pics)
    for e in etree.fromstring(z.read(S)).iter('{*}oleObject'):
        if etree.QName(e.getparent()).localname != 'Choice': continue
        t, kind = resolve(S, rid(e))
        pr = e.find('{*}objectPr')
        it, ikind = resolve(S, rid(pr))
        print(S[14:], e.get('progId'), kind, ctype(t), same(z.read(t)), ikind, ctype(it),
              'anchor' if pr.find('{*}anchor/{*}from') is not None else 'no anchor', shapes.get(e.get('shapeId'), 'no shape'))
pictures = sum(len(etree.fromstring(z.read(n)).findall('.//{*}pic')) for n in names if n.startswith('xl/drawings/drawing'))
print('drawing pictures', pictures)
media = [hashlib.md5(z.read(n)).hexdigest() for n in names if n.startswith('xl/media/')]
print('media', 'each once' if len(media) == len(set(media)) else 'repeated')
