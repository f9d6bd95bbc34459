# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The OLE objects of an xlsx package (first argument) as an xls file made from it (second argument)
# holds them: per object, by shape id, its program id and the storage of the xls file that holds
# its data (same streams, same bytes and class id as the embedded compound file, or the embedded
# package as the storage's "Package" stream with the description naming the program); then
# what xlrd reads of the first cell.
import sys, zipfile, posixpath, io, struct, olefile, xlrd
from lxml import etree
src, f = sys.argv[1], sys.argv[2]
xo = olefile.OleFileIO(f)
storages = sorted(set(p[0] for p in xo.listdir() if p[0].startswith('MBD')))
z = zipfile.ZipFile(src)

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
def same(data, prog):
    if data[:2] == b'PK':
        for m in storages:
            if xo.exists(m + '/Package') and xo.openstream(m + '/Package').read() == data:
                desc = xo.openstream(m + '/' + chr(1) + 'CompObj').read()
                return 'package ' + str(prog.encode() in desc)
        return 'no storage'
    if not olefile.isOleFile(io.BytesIO(data)):
        native = struct.pack('<I', len(data)) + data
        for m in storages:
            s = m + '/' + chr(1) + 'Ole10Native'
            if xo.exists(s) and xo.openstream(s).read() == native:
                return 'native ' + xo.getclsid(m)
        return 'no storage'
    o = olefile.OleFileIO(io.BytesIO(data))
    own = sorted('/'.join(p) for p in o.listdir())
    for m in storages:
        theirs = sorted('/'.join(p[1:]) for p in xo.listdir() if p[0] == m)
        if theirs == own and xo.getclsid(m) == o.root.clsid and all(
                xo.openstream(m + '/' + s).read() == o.openstream(s).read() for s in own):
            return 'storage'
    return 'no storage'
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
seen = set()
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet') and n.endswith('.xml')):
    for e in etree.fromstring(z.read(S)).iter('{*}oleObject'):
        if (S, e.get('shapeId')) in seen: continue
        seen.add((S, e.get('shapeId')))
        t = resolve(S, e.get(RID))[0]
        print(e.get('shapeId'), e.get('progId'), same(z.read(t), e.get('progId')))
print(len(storages), 'storages')
print(repr(xlrd.open_workbook(f).sheet_by_index(0).cell_value(0, 0)))
