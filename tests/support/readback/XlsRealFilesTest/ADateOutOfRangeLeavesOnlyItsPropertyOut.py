# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
name = '\x05SummaryInformation'
d = bytearray(ole.openstream(name).read())
sec = struct.unpack_from('<I', d, 44)[0]
for j in range(struct.unpack_from('<I', d, sec + 4)[0]):
    pid, off = struct.unpack_from('<II', d, sec + 8 + 8 * j)
    if pid == 11 and struct.unpack_from('<I', d, sec + off)[0] == 64:
        struct.pack_into('<Q', d, sec + off + 4, 0x7FFFFFFFFFFFFFFF); print('patched')
ole.write_stream(name, bytes(d)); ole.close()
