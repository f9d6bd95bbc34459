# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The ActiveX controls of a package (second argument) against those of the package it was made
# from (first argument), by name: the persistence, and whether the binary part holds the same
# data (a storage: the same streams and class id).
import sys, zipfile, io, posixpath, olefile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
def controls():
    S = 'xl/worksheets/sheet1.xml'
    RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
    AX = '{http://schemas.microsoft.com/office/2006/activeX}'
    out = {}
    for e in etree.fromstring(z.read(S)).iter('{*}control'):
        t = resolve(S, e.get(RID))[0]
        ocx = etree.fromstring(z.read(t))
        data = z.read(resolve(t, ocx.get(RID))[0]) if ocx.get(RID) else b''
        if olefile.isOleFile(io.BytesIO(data)):
            o = olefile.OleFileIO(io.BytesIO(data))
            data = (o.root.clsid, sorted((tuple(s), o.openstream(s).read()) for s in o.listdir()))
        out[e.get('name')] = (ocx.get(AX + 'persistence'), data)
    return out
before = controls()
use(zipfile.ZipFile(sys.argv[2]))
after = controls()
for name in sorted(after):
    print(name, after[name][0], 'same data' if name in before and before[name][1] == after[name][1] else 'other data')
