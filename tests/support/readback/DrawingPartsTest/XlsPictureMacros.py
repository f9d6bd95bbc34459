# Run by tests/engine/drawing/DrawingPartsTest.cpp: the macro of every picture of an xls, one a line in record
# order, as its OBJ record's macro formula names it (a defined name, read with xlrd); "-" for a picture without one.
import struct
import sys

import olefile
import xlrd

path = sys.argv[1]
names = [n.name for n in xlrd.open_workbook(path).name_obj_list]
data = olefile.OleFileIO(path).openstream("Workbook").read()
at = 0
while at + 4 <= len(data):
    kind, size = struct.unpack_from("<HH", data, at)
    body = data[at + 4:at + 4 + size]
    at += 4 + size
    if kind != 0x5D or len(body) < 22 or struct.unpack_from("<HHH", body, 0) != (0x15, 0x12, 8):
        continue
    macro = "-"
    sub = 22
    while sub + 4 <= len(body):
        ft, cb = struct.unpack_from("<HH", body, sub)
        if ft == 0:
            break
        if ft == 0x04:
            # The formula's size, 4 bytes unused, the tokens: a name (its 1-based index).
            ptg = body[sub + 10]
            if ptg in (0x23, 0x43, 0x63):
                macro = names[struct.unpack_from("<I", body, sub + 11)[0] - 1]
            else:
                macro = "ptg %#x" % ptg
            break
        sub += 4 + cb
    print(macro)
