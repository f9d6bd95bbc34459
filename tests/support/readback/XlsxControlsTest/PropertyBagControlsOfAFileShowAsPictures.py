# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, struct, olefile, xlrd
xlrd.open_workbook(sys.argv[1])
o = olefile.OleFileIO(sys.argv[1])
d = o.openstream('Workbook').read()
p, pictures, formulas = 0, 0, 0
while p + 4 <= len(d):
    rid, ln = struct.unpack_from('<HH', d, p)
    body = d[p + 4:p + 4 + ln]
    p += 4 + ln
    if rid != 0x5D or struct.unpack_from('<H', body, 4)[0] != 8: continue
    q, formula = 0, False
    while q + 4 <= len(body):
        ft, cb = struct.unpack_from('<HH', body, q)
        if ft == 0: break
        formula = formula or ft == 9
        q += 4 + cb
    if formula: formulas += 1
    else: pictures += 1
print(pictures, formulas, o.exists('Ctls'))
