# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
def kinds(e):
    out = []
    for c in e:
        q = etree.QName(c).localname
        if q == 'grpSp':
            out.append('group(' + ' '.join(kinds(c)) + ')')
        elif q == 'AlternateContent':
            out.append('hidden' if c.find('{*}Choice/{*}sp/{*}nvSpPr/{*}cNvPr').get('hidden') == '1' else 'shown')
        elif q in ('sp', 'pic'):
            out.append(q)
    return out
for anchor in etree.fromstring(z.read('xl/drawings/drawing1.xml')):
    print(' '.join(kinds(anchor)))
sheet = etree.fromstring(z.read('xl/worksheets/sheet1.xml'))
print('objects', sum(etree.QName(e.getparent()).localname == 'Choice' for e in sheet.iter('{*}oleObject')))
