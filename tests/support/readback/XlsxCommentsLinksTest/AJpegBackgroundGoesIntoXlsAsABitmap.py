# Run by tests/engine/xlsx/XlsxCommentsLinksTest.cpp.
import sys, struct, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
i = 0
while i < len(d):
    rid, n = struct.unpack_from('<HH', d, i)
    if rid == 0xE9:
        print(struct.unpack_from('<HHHHH', d, i + 12))
        break
    i += 4 + n
