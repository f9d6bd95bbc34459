# Run by tests/engine/api/XlsRealFilesTest.cpp: how many OBJ records of the xls file's Workbook stream are of
# the object type given (8 a picture, 15 a group box), read with olefile.
import struct, sys, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
kind = int(sys.argv[2])
p = 0; n = 0
while p + 4 <= len(d):
    i, s = struct.unpack('<HH', d[p:p + 4])
    if i == 0x5D and struct.unpack('<H', d[p + 8:p + 10])[0] == kind: n += 1
    p += 4 + s
print(n)
