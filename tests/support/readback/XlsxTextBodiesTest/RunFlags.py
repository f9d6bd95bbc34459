# The b and noProof attributes of every run's properties in the first drawing part, in document order.
import sys
import zipfile

from lxml import etree

A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
with zipfile.ZipFile(sys.argv[1]) as z:
    root = etree.fromstring(z.read('xl/drawings/drawing1.xml'))
print(' '.join('%s/%s' % (r.get('b'), r.get('noProof')) for r in root.iter(A + 'rPr')))
