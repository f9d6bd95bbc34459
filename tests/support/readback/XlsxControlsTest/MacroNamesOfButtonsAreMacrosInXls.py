# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p = 0
while p + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, p)
    body = data[p + 4:p + 4 + size]
    p += 4 + size
    if rid == 0x18:
        options, cch, cce, itab = body[0] | body[1] << 8, body[3], struct.unpack_from('<H', body, 4)[0], struct.unpack_from('<H', body, 8)[0]
        wide = body[14] & 1
        print(hex(options), body[15:15 + cch * (2 if wide else 1)].decode('utf-16-le' if wide else 'latin-1'), itab, cce)
