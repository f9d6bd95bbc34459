# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The form controls LibreOffice shows in a flat document (argument): controls, shapes, groups.
import sys
from lxml import etree
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
t = etree.parse(sys.argv[1])
print('controls', len(list(t.iter(D + 'control'))), 'shapes', len(list(t.iter(D + 'custom-shape'))),
      'groups', len(list(t.iter(D + 'g'))))
