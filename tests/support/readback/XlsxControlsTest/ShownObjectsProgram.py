# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The embedded objects two flat documents (the first and second arguments) show, as LibreOffice writes them
# (as objects, or as the pictures that show them), and their other shapes: the counts, then for the objects of
# both in order of place whether they lie within 0.15 inch of each other.
import sys
from lxml import etree
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
SVG = '{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}'
def inches(v):
    return float(v[:-2]) / (2.54 if v.endswith('cm') else 1)
def shown(path):
    objects, shapes = [], 0
    for e in etree.parse(path).iter(D + 'frame', D + 'custom-shape'):
        if etree.QName(e).localname == 'custom-shape':
            shapes += 1
        elif any(e.find(D + k) is not None for k in ('object', 'object-ole', 'image')):
            objects.append(tuple(inches(e.get(SVG + k)) for k in ('x', 'y', 'width', 'height')))
    return sorted(objects), shapes
(a, shapesA), (b, shapesB) = shown(sys.argv[1]), shown(sys.argv[2])
print('objects', len(a), len(b), 'shapes', shapesA, shapesB)
for p, q in zip(a, b):
    print('near' if all(abs(x - y) < 0.15 for x, y in zip(p, q)) else 'apart %s %s' % (p, q))
