# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, struct, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p = 0; objects = []; text = False
while p + 4 <= len(d):
    i, s = struct.unpack('<HH', d[p:p + 4]); b = d[p + 4:p + 4 + s]; p += 4 + s
    if i == 0x5D: objects.append([struct.unpack('<H', b[4:6])[0], ''])
    elif i == 0x1B6: text = True
    elif i == 0x3C and text:
        text = False
        t = b[1:].decode('utf-16-le') if b[0] & 1 else b[1:].decode('latin-1')
        objects[-1][1] = ' '.join(t.split())
print(sorted(tuple(o) for o in objects))
