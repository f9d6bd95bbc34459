# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
# What olefile reads of the first sheet of an xls: the drop-down count the sheet stores, the
# drop-down objects (OBJ of a combo box) and where the drawing anchors them (row, column), the
# filter criteria kept, and the filter database names of the book.
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos = 0; bofs = 0; info = []; combos = 0; anchors = []; criteria = 0; names = 0
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x809: bofs += 1
    if rid == 0x18 and body[0] & 0x20 and body[3] == 1 and body[15] == 13: names += 1
    if bofs != 2: continue
    if rid == 0x9D: info.append(struct.unpack_from('<H', body)[0])
    if rid == 0x9E: criteria += 1
    if rid == 0x5D and struct.unpack_from('<H', body, 4)[0] == 0x14: combos += 1
    if rid == 0xEC:
        at = 0
        while at + 8 <= len(body):
            ver, kind, length = struct.unpack_from('<HHI', body, at)
            if ver & 15 == 15: at += 8; continue
            if kind == 0xF010: anchors.append(struct.unpack_from('<HHHH', body, at + 10)[::2][::-1])
            at += 8 + length
print('info', info, 'combos', combos, 'anchors', sorted(anchors), 'criteria', criteria, 'names', names)
