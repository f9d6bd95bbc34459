# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, zipfile, posixpath, warnings, openpyxl
from lxml import etree
warnings.simplefilter('ignore')
openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])

import os as _os
sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
from package_parts import use, ctype, rels, resolve, linked
use(z)
objects = pictures = 0
for S in sorted(n for n in names if n.startswith('xl/worksheets/sheet')):
    objects += len(list(etree.fromstring(z.read(S)).iter('{*}oleObject', '{*}control')))
    for d in linked(S, 'drawing'):
        for pic in etree.fromstring(z.read(d)).iter('{*}pic'):
            blip = pic.find('{*}blipFill/{*}blip').get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed')
            print(pic.find('{*}nvPicPr/{*}cNvPr').get('name'), pic.getparent().find('{*}from/{*}row').text, len(z.read(resolve(d, blip)[0])) > 0)
print('objects', objects)
