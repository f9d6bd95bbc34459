# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Copies the package (first argument) to the second without the shapes of the drawing's first group, which
# then holds only its hidden shape.
import sys, zipfile
from lxml import etree
src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w')
for name in src.namelist():
    data = src.read(name)
    if name == 'xl/drawings/drawing1.xml':
        root = etree.fromstring(data)
        group = root.find('{*}twoCellAnchor/{*}grpSp')
        for sp in group.findall('{*}sp'):
            group.remove(sp)
        data = etree.tostring(root, xml_declaration=True, encoding='UTF-8', standalone=True)
    dst.writestr(name, data)
dst.close()
