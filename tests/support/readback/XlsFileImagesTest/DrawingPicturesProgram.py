# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
# The pictures of the drawing parts of a package, in order, as "name|description|from col row|to col row|
# content type|first bytes of the image's md5"; then the OLE objects and controls its sheets name.
import sys, zipfile, posixpath, hashlib, openpyxl
from lxml import etree
openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
RID = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed'
objects = 0
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet')):
    objects += len(list(etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control')))
    for rid in rels(S):
        d, kind = resolve(S, rid)
        if kind != 'drawing': continue
        for pic in etree.fromstring(z.read(d)).iter('{*}pic'):
            anchor = pic.getparent()
            pr = pic.find('{*}nvPicPr/{*}cNvPr')
            cell = lambda e: e.findtext('{*}col') + ' ' + e.findtext('{*}row')
            t, _ = resolve(d, pic.find('{*}blipFill/{*}blip').get(RID))
            print('|'.join([pr.get('name'), pr.get('descr') or '', cell(anchor.find('{*}from')),
                            cell(anchor.find('{*}to')), ctype(t), hashlib.md5(z.read(t)).hexdigest()[:12]]))
print('objects', objects)
