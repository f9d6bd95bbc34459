# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, struct, olefile, xlrd
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos = 0
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    if rid == 0x18 and body[15:19] == b'Rate':
        print(size, body[10:14].hex(), body[19 + body[4]:].hex())
    pos += 4 + size
name = xlrd.open_workbook(sys.argv[1]).name_map['rate'][0]
print(name.result.value[0].coords)
