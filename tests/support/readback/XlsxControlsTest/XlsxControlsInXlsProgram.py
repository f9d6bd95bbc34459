# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The ActiveX controls of an xlsx package (first argument) as an xls file made from it (second
# argument) holds them: per control with the control flag, its class name, where its data lies
# (the controls stream, or a storage of its own) and whether that is the data of one of the
# package's binary parts (a storage: same class id, same streams), and whether it has a linked
# cell; then what xlrd reads of the first cell.
import sys, zipfile, io, struct, olefile, xlrd
src, f = sys.argv[1], sys.argv[2]
xo = olefile.OleFileIO(f)
ctls = xo.openstream('Ctls').read() if xo.exists('Ctls') else b''
z = zipfile.ZipFile(src)
bins = [z.read(n) for n in z.namelist() if n.startswith('xl/activeX/') and n.endswith('.bin')]
def same_storage(m):
    for b in bins:
        if not olefile.isOleFile(io.BytesIO(b)): continue
        o = olefile.OleFileIO(io.BytesIO(b))
        theirs = sorted('/'.join(p[1:]) for p in xo.listdir() if p[0] == m)
        own = sorted('/'.join(p) for p in o.listdir())
        if theirs == own and xo.getclsid(m) == o.root.clsid and all(
                xo.openstream(m + '/' + s).read() == o.openstream(s).read() for s in own):
            return True
    return False
d = xo.openstream('Workbook').read()
p = 0
lines = []
while p + 4 <= len(d):
    rid, ln = struct.unpack_from('<HH', d, p)
    body = d[p + 4:p + 4 + ln]
    p += 4 + ln
    if rid != 0x5D: continue
    q, pio = 0, 0
    while q + 4 <= len(body):
        ft, cb = struct.unpack_from('<HH', body, q)
        if ft == 0: break
        if ft == 8: pio = struct.unpack_from('<H', body, q + 4)[0]
        if ft == 9 and pio & 0x10:
            r = q + 4
            cbf, cce = struct.unpack_from('<HH', body, r)
            extra = body[r + 8 + cce:r + 2 + cbf]
            name = extra[4:4 + extra[1]].decode('latin1') if extra[:1] == b'\x03' else '(none)'
            r += 2 + cbf
            pos = struct.unpack_from('<I', body, r)[0]
            r += 4
            if pio & 0x20:
                size = struct.unpack_from('<I', body, r)[0]
                r += 4
                where = 'stream ' + ('same data' if ctls[pos:pos + size] in bins else 'other data')
            else:
                m = 'MBD%08X' % pos
                where = 'storage ' + ('same data' if xo.exists(m) and same_storage(m) else 'other data')
            r += 4 + struct.unpack_from('<I', body, r)[0]
            linked = struct.unpack_from('<H', body, r)[0] > 0
            lines.append(' '.join([name, where, 'linked' if linked else 'not linked']))
        q += 4 + cb
print('\n'.join(sorted(lines)))
print(repr(xlrd.open_workbook(f).sheet_by_index(0).cell_value(0, 0)))
