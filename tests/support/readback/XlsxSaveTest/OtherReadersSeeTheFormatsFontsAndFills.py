# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
xfs = wb._cell_styles
from openpyxl.styles.numbers import BUILTIN_FORMATS
fmt = lambda x: wb._number_formats[x.numFmtId - 164] if x.numFmtId >= 164 else BUILTIN_FORMATS[x.numFmtId]
for x in xfs[-3:]:
    f = wb._fonts[x.fontId]; p = wb._fills[x.fillId]; b = wb._borders[x.borderId]
    print(fmt(x), f.name, f.sz, f.b, f.i, f.u, f.vertAlign, f.color.rgb if f.color.type == 'rgb' else ('theme', f.color.theme), p.patternType, p.fgColor.rgb if p.patternType else None, b.left.style, b.left.color.rgb if b.left.style else None)
