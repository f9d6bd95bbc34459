# Moves, in the xls file argv[1]'s first sheet, the first cell of the fifth row after the last
# cell of the tenth (the stream keeps its size: the sheets stay where they are); prints "moved".
import sys, olefile, struct
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
data = bytearray(ole.openstream('Workbook').read())
recs = []; p = 0
while p + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, p); recs.append((p, rid, size)); p += 4 + size
bofs = [r for r in recs if r[1] == 0x809]
sheet = [r for r in recs if r[0] > bofs[1][0]]
cells = [r for r in sheet if r[1] in (0x203, 0xFD, 0x27E, 0x201, 0xBD, 0xBE)]
row = lambda r: struct.unpack_from('<H', data, r[0] + 4)[0]
moved = [r for r in cells if row(r) == 4][0]; after = [r for r in cells if row(r) == 9][-1]
a, b = moved[0], moved[0] + 4 + moved[2]; end = after[0] + 4 + after[2]
data[a:end] = data[b:end] + data[a:b]
ole.write_stream('Workbook', bytes(data)); ole.close(); print('moved')
