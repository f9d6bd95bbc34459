# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
# What LibreOffice reads of the sheet named Copy in a flat document: every text of the sheet's cells,
# names, shapes and the chart inside them that names a sheet (a name's base cell aside), and the
# conditions of the validations its cells use.
import sys
from lxml import etree
t = etree.parse(sys.argv[1])
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
copy = [x for x in t.iter(T + 'table') if x.get(T + 'name') == 'Copy'][0]
conditions = dict((v.get(T + 'name'), v.get(T + 'condition')) for v in t.iter(T + 'content-validation'))
seen = set()
for e in copy.iter():
    for k, v in e.attrib.items():
        if k == T + 'content-validation-name':
            v = conditions.get(v)
        if v and ('Data' in v or 'Copy' in v) and not k.endswith('base-cell-address'):
            seen.add(v)
print('\n'.join(sorted(seen)))
