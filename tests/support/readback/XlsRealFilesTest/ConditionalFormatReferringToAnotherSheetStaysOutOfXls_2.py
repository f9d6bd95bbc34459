# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, struct, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p = 0; found = []
while p + 4 <= len(d):
    i, n = struct.unpack('<HH', d[p:p + 4])
    if i == 0x1B1:
        b = d[p + 4:p + 4 + n]; s1, s2 = struct.unpack('<HH', b[2:6])
        f = b[-(s1 + s2):] if s1 + s2 else b''
        found.append(any(t & 0x1F in (0x1A, 0x1B, 0x1C, 0x1D) for t in f[:1]))
    p += 4 + n
print(found)
