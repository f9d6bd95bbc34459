# Run by tests/engine/api/XlsBlocksTest.cpp.
# Every ARRAY record of the saved file: its block (0-based rows and columns) and
# the area its formula starts with.
import struct, sys, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos = 0
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    if rid == 0x221:
        r1, r2, c1, c2 = struct.unpack_from('<HHBB', body, 0)
        ptg = body[14] & 0x1f
        ar1, ar2, ac1, ac2 = struct.unpack_from('<HHHH', body, 15)
        print('array %d %d %d %d area %02x %d %d %d %d' % (r1, r2, c1, c2, ptg, ar1, ar2, ac1 & 0xff, ac2 & 0xff))
    pos += 4 + size
