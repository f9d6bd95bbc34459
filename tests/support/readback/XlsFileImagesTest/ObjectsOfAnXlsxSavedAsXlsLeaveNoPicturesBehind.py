# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
group, i, taking = b'', 0, False
while i + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, i)
    if rid == 0xEB or (rid == 0x3C and taking): group += data[i + 4:i + 4 + size]; taking = True
    else: taking = False
    i += 4 + size
def walk(at, end):
    while at + 8 <= end:
        ver, kind, size = struct.unpack_from('<HHI', group, at)
        if ver & 0xF == 0xF: walk(at + 8, at + 8 + size)
        elif kind == 0xF007: print(struct.unpack_from('<I', group, at + 8 + 24)[0], end=' ')
        elif kind == 0xF006: print('shapes %d drawings %d' % struct.unpack_from('<II', group, at + 16), end=' ')
        at += 8 + size
walk(0, len(group))
print()
