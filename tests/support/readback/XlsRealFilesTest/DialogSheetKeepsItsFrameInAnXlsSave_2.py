# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, struct, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p = 0; n = 0
while p + 4 <= len(d):
    i, s = struct.unpack('<HH', d[p:p + 4])
    if i == 0x5D and struct.unpack('<H', d[p + 8:p + 10])[0] == 15: n += 1
    p += 4 + s
print(n)
