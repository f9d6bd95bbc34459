# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The form controls a flat document (argument) shows: per control its caption and linked cell (None without
# one), and whether it lies in a group.
import sys
from lxml import etree
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
F = '{urn:oasis:names:tc:opendocument:xmlns:form:1.0}'
t = etree.parse(sys.argv[1])
labels = dict((e.get(F + 'id'), (e.get(F + 'label'), e.get(F + 'linked-cell'))) for e in t.iter() if e.get(F + 'id'))
for c in t.iter(D + 'control'):
    print(*labels.get(c.get(D + 'control')), 'in a group' if any(a.tag == D + 'g' for a in c.iterancestors()) else 'alone')
