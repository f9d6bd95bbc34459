# Each shape of the first drawing part with the insets of its text body ("-" for one its bodyPr does not give).
import sys
import zipfile

from lxml import etree

A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
with zipfile.ZipFile(sys.argv[1]) as z:
    root = etree.fromstring(z.read('xl/drawings/drawing1.xml'))
for sp in root.iter(X + 'sp'):
    body = sp.find(X + 'txBody/' + A + 'bodyPr')
    insets = [body.get(name) or '-' for name in ('lIns', 'tIns', 'rIns', 'bIns')] if body is not None else []
    print(sp.find(X + 'nvSpPr/' + X + 'cNvPr').get('name'), ' '.join(insets))
