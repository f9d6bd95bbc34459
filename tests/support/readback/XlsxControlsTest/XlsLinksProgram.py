# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# What an xls file says of its linked objects: the first cell as xlrd reads it, each external book
# that names the linked document, each external name with its OLE flag, and per picture OBJ its
# picture formula's first token and flags.
import sys, struct, olefile, xlrd
f = sys.argv[1]
print(repr(xlrd.open_workbook(f).sheet_by_index(0).cell_value(0, 0)))
d = olefile.OleFileIO(f).openstream('Workbook').read()
p = 0
while p + 4 <= len(d):
    rid, ln = struct.unpack_from('<HH', d, p)
    body = d[p + 4:p + 4 + ln]
    p += 4 + ln
    if rid == 0x1AE and b'linked.docx' in body.replace(b'\0', b''): print('book linked.docx')
    if rid == 0x23: print('name', 'ole' if struct.unpack_from('<H', body, 0)[0] & 0x10 else 'other')
    if rid != 0x5D: continue
    q, pio, formula = 0, 0, False
    while q + 4 <= len(body):
        ft, cb = struct.unpack_from('<HH', body, q)
        if ft == 0: break
        if ft == 8: pio = struct.unpack_from('<H', body, q + 4)[0]
        if ft == 9:
            formula = True
            print('picture formula', hex(body[q + 12]), 'control' if pio & 0x10 else 'object',
                  'dde' if pio & 2 else 'no dde')
        q += 4 + cb
    if not formula and struct.unpack_from('<H', body, 4)[0] == 8: print('picture')
