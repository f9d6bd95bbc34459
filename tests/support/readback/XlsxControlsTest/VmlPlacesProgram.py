# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The VML shapes of two packages (the first and second arguments), by shape id: how many shapes the second
# has and how many of those have an anchor; then each shape of the first that had an anchor and has
# another (or none) in the second; and each shape of the first without an anchor whose anchor in the
# second lies more than 1.5 points from where the first's groups place it (their positions, coordinate
# origins and sizes; the second's columns as wide as its sheet part says, at seven pixels a character).
import sys, zipfile, re
from lxml import etree
V, X = '{urn:schemas-microsoft-com:vml}', '{urn:schemas-microsoft-com:office:excel}'
def part(path, end):
    z = zipfile.ZipFile(path)
    return etree.fromstring(z.read([n for n in z.namelist() if n.endswith(end)][0]))
def style(e):
    return dict((k.strip().lower(), v.strip()) for k, v in (d.split(':', 1) for d in e.get('style', '').split(';') if ':' in d))
def pt(v):
    n, u = re.match(r'([-\d.]+)\s*([a-z]*)', v).groups()
    return float(n) * {'pt': 1, 'px': 0.75, '': 0.75, 'in': 72}[u]
def pair(v, d):
    return [float(n) for n in v.split(',')] if v else d
def places(e, f, length, out):
    for c in e:
        s = style(c)
        left = sum(length(s[k]) for k in ('left', 'margin-left') if k in s)
        top = sum(length(s[k]) for k in ('top', 'margin-top') if k in s)
        w, h = length(s.get('width', '0')), length(s.get('height', '0'))
        if c.tag == V + 'shape':
            a = c.find(X + 'ClientData/' + X + 'Anchor')
            out[c.get('id')] = [int(n) for n in a.text.split(',')] if a is not None else f(left, top) + f(left + w, top + h)
        elif c.tag == V + 'group':
            (x0, y0), (x1, y1) = f(left, top), f(left + w, top + h)
            (ox, oy), (cw, ch) = pair(c.get('coordorigin'), [0, 0]), pair(c.get('coordsize'), [1000, 1000])
            inner = lambda x, y, x0=x0, y0=y0, x1=x1, y1=y1, ox=ox, oy=oy, cw=cw, ch=ch: (
                x0 + (x - ox) * (x1 - x0) / cw, y0 + (y - oy) * (y1 - y0) / ch)
            places(c, inner, float, out)
    return out
before = places(part(sys.argv[1], 'vmlDrawing1.vml'), lambda x, y: (x, y), pt, {})
sheet = part(sys.argv[2], 'worksheets/sheet1.xml')
fmt = sheet.find('{*}sheetFormatPr')
widths, heights = {}, {}
for col in sheet.iter('{*}col'):
    for i in range(int(col.get('min')), int(col.get('max')) + 1):
        widths[i - 1] = int(((256 * float(col.get('width')) + int(128 / 7)) / 256) * 7)
for row in sheet.iter('{*}row'):
    if row.get('ht'): heights[int(row.get('r')) - 1] = round(float(row.get('ht')) * 4 / 3)
default_w = widths.get(-1, 64) if fmt.get('defaultColWidth') is None else int(float(fmt.get('defaultColWidth')) * 7)
default_h = round(float(fmt.get('defaultRowHeight', '15')) * 4 / 3)
def x(c, d): return 0.75 * (sum(widths.get(i, default_w) for i in range(c)) + d)
def y(r, d): return 0.75 * (sum(heights.get(i, default_h) for i in range(r)) + d)
shapes = list(part(sys.argv[2], 'vmlDrawing1.vml').iter(V + 'shape'))
after = {}
for s in shapes:
    a = s.find(X + 'ClientData/' + X + 'Anchor')
    if a is not None:
        after[s.get('id')] = [int(n) for n in a.text.split(',')]
print(len(shapes), len(after))
for k, b in sorted(before.items()):
    a = after.get(k)
    if isinstance(b, list) and a != b:
        print(k, b, a)
    elif isinstance(b, tuple) and (a is None or any(abs(p - q) > 1.5 for p, q in zip(
            b, (x(a[0], a[1]), y(a[2], a[3]), x(a[4], a[5]), y(a[6], a[7]))))):
        print(k, b, a)
