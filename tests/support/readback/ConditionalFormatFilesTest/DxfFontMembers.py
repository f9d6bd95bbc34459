# Run by tests/engine/features/ConditionalFormatFilesTest.cpp: the font members the file's first
# differential format names that set a style (b, i, strike and kin), as "name=value" with 1 or 0.
import sys, zipfile
from lxml import etree
n = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
x = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/styles.xml'))
font = x.find(n + 'dxfs').find(n + 'dxf').find(n + 'font')
out = []
for e in font:
    name = e.tag[len(n):]
    if name in ('b', 'i', 'strike', 'condense', 'extend', 'outline', 'shadow'):
        out.append('%s=%s' % (name, '0' if e.get('val') in ('0', 'false') else '1'))
print(' '.join(out))
