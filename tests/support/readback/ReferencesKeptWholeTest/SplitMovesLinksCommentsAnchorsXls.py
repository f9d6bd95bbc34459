# Each sheet of the xls argv[1] with its links, comments and anchors: xlrd reads links and comments,
# the anchors of the sheet's drawing records are read from the workbook stream (olefile).
import sys, struct, olefile, xlrd
book = xlrd.open_workbook(sys.argv[1])
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
def records(at):
    while at + 4 <= len(data):
        rid, size = struct.unpack_from('<HH', data, at)
        yield rid, data[at + 4:at + 4 + size]
        at += 4 + size
        if rid == 0x0A: return
offsets = [struct.unpack_from('<I', body)[0] for rid, body in records(0) if rid == 0x85]
def name(row, col):
    return xlrd.colname(col) + str(row + 1)
for index, offset in enumerate(offsets):
    sheet = book.sheet_by_index(index)
    links = sorted(name(h.frowx, h.fcolx) + ':' + name(h.lrowx, h.lcolx) for h in sheet.hyperlink_list)
    notes = sorted(name(r, c) for r, c in sheet.cell_note_map)
    drawing = b''.join(body for rid, body in records(offset) if rid == 0xEC)
    anchors = []
    at = drawing.find(bytes([0, 0, 0x10, 0xF0, 18, 0, 0, 0]))
    while at >= 0:
        flags, c1, dx1, r1, dy1, c2, dx2, r2, dy2 = struct.unpack_from('<9H', drawing, at + 8)
        anchors.append(name(r1, c1) + ':' + name(r2, c2))
        at = drawing.find(bytes([0, 0, 0x10, 0xF0, 18, 0, 0, 0]), at + 1)
    print(sheet.name, links, notes, sorted(anchors))
