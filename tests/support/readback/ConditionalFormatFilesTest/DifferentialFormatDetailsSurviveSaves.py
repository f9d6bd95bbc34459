# Run by tests/engine/features/ConditionalFormatFilesTest.cpp.
import sys,zipfile
from lxml import etree
x=etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/styles.xml'))
n='{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
d=x.find(n+'dxfs').find(n+'dxf')
f=d.find(n+'fill/'+n+'patternFill')
print(f.get('patternType'),f.find(n+'bgColor').get('rgb'))
print([(e.tag[len(n):],e.get('style')) for e in d.find(n+'border')])
print(sorted(d.find(n+'alignment').items()),sorted(d.find(n+'protection').items()))
