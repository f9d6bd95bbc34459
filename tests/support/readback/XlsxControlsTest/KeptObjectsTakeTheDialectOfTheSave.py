# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile, posixpath
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)

S = 'xl/worksheets/sheet1.xml'
sheet = etree.fromstring(z.read(S))
main = etree.QName(sheet).namespace
def dialect(uri):
    return 'strict' if uri.startswith('http://purl.oclc.org/ooxml/') else 'transitional'
def rid(e):
    return next((k for k in e.attrib if k.endswith('}id')), None)
for e in sheet.iter('{%s}oleObject' % main, '{%s}control' % main):
    if etree.QName(e.getparent()).localname != 'Choice': continue
    pr = next(iter(e), None)
    image = rid(pr) if pr is not None else None
    start = pr.find('{%s}anchor/{%s}from' % (main, main)) if pr is not None else None
    print(etree.QName(e).localname, dialect(rels(S)[e.get(rid(e))].get('Type')), dialect(rid(e)[1:]),
          etree.QName(pr).localname if pr is not None and etree.QName(pr).namespace == main else 'no properties',
          resolve(S, pr.get(image))[1] + ' ' + dialect(rels(S)[pr.get(image)].get('Type')) if image else 'no image',
          dialect(etree.QName(start[0]).namespace) if start is not None else 'no anchor')
