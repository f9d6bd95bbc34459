# Run by tests/engine/api/XlsFileFormatsTest.cpp.
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
def look(c):
    b = c.border
    s = ''.join(k for k, x in (('T', b.top), ('B', b.bottom), ('L', b.left), ('R', b.right), ('D', b.diagonal)) if x is not None and x.style)
    return (s + ('*' if c.font.b else '')) or '-'
print('/'.join(' '.join(look(c) for c in row) for row in ws[sys.argv[2]]))
