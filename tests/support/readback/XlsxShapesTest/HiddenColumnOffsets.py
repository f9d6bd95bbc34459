# The column and offset of each end of the two-cell anchors in column I or L of the drawing parts
# of the xlsx argv[1]: "col colOff col colOff", each distinct line once, sorted.
import re, sys, zipfile
from lxml import etree
z = zipfile.ZipFile(sys.argv[1])
X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
lines = set()
for n in sorted(z.namelist()):
    if re.match(r'xl/drawings/drawing\d+[.]xml$', n):
        for a in etree.fromstring(z.read(n)).iter(X + 'twoCellAnchor'):
            c = [a.findtext(X + w + '/' + X + k) for w in ('from', 'to') for k in ('col', 'colOff')]
            if c[0] in ('8', '11'): lines.add(' '.join(str(x) for x in c))
for line in sorted(lines):
    print(line)
