# Run by tests/engine/api/XlsRealFilesTest.cpp.
import struct, sys, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
p = 0; n = 0
while p + 4 <= len(d):
    i, s = struct.unpack('<HH', d[p:p + 4])
    if i == 0x5D and struct.unpack('<HHH', d[p + 4:p + 10])[2] == 8: n += 1
    p += 4 + s
print(n)
