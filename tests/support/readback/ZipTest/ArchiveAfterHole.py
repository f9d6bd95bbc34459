"""Writes a zip archive after a hole of the given size in a new sparse file, then prints what
Python's zipfile reads back from it: one line per entry, its name, size and CRC-32 in hex.

Usage: ArchiveAfterHole.py PATH HOLE_BYTES
"""
import sys
import zipfile

path, hole = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.truncate(hole)
with zipfile.ZipFile(path, "a") as z:
    z.writestr(zipfile.ZipInfo("deflated.xml"), "<row>" + "cell " * 20000 + "</row>", zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("stored.bin"), bytes(range(256)) * 4, zipfile.ZIP_STORED)
with zipfile.ZipFile(path) as z:
    for info in z.infolist():
        z.read(info.filename)  # checks the CRC
        print(info.filename, info.file_size, "%08x" % info.CRC)
