# Each shape of the first drawing part, as lxml reads it: its name, then per paragraph its alignment ("-" when it
# says none; a text-link field's own), its text, and the lang and altLang of each run or field.
import sys
import zipfile

from lxml import etree

A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
with zipfile.ZipFile(sys.argv[1]) as z:
    root = etree.fromstring(z.read('xl/drawings/drawing1.xml'))
for sp in root.iter(X + 'sp'):
    line = [sp.find(X + 'nvSpPr/' + X + 'cNvPr').get('name')]
    for p in sp.iter(A + 'p'):
        ppr = p.find(A + 'pPr')
        if ppr is None:
            ppr = p.find(A + 'fld/' + A + 'pPr')
        algn = ppr.get('algn') if ppr is not None and ppr.get('algn') else '-'
        text = ''.join(t.text or '' for t in p.iter(A + 't'))
        langs = ','.join('%s/%s' % (r.get('lang'), r.get('altLang')) for r in p.iter(A + 'rPr'))
        line.append('%s "%s" %s' % (algn, text, langs))
    print(' | '.join(line))
