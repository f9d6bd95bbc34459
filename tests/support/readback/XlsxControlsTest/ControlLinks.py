# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The cells the controls of the first sheet of the xlsx argv[1] are linked to, found where the
# package relates them: a form control's properties part, an ActiveX control's controlPr.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)

S = 'xl/worksheets/sheet1.xml'
for e in etree.fromstring(z.read(S)).iter('{*}control'):
    if etree.QName(e.getparent()).localname != 'Choice': continue
    rid = next(v for k, v in e.attrib.items() if k.endswith('}id'))
    t, kind = resolve(S, rid)
    pr = e.find('{*}controlPr')
    if kind == 'ctrlProp':
        p = etree.fromstring(z.read(t))
        print(p.get('objectType'), p.get('fmlaLink'), p.get('fmlaRange'))
    else:
        print(kind, pr.get('linkedCell'), pr.get('listFillRange'))
