"""Copies a compound file with the size its directory gives one stream changed (the stream's data as
it was), as a damaged file gives it.

    ole_stream_size.py SOURCE TARGET STREAM SIZE

STREAM is the entry's name without the leading control character of property streams
("SummaryInformation" finds "\\x05SummaryInformation").
"""
import struct
import sys


def main(source, target, stream, size):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    shift = struct.unpack_from("<H", data, 30)[0]
    sector = 1 << shift
    fat_sectors = struct.unpack_from("<I", data, 44)[0]
    difat = struct.unpack_from("<109I", data, 76)
    fat = []
    for s in difat[:min(fat_sectors, 109)]:
        fat += struct.unpack_from("<%dI" % (sector // 4), data, sector + s * sector)
    s = struct.unpack_from("<I", data, 48)[0]
    found = 0
    while s < 0xFFFFFFFA:
        at = sector + s * sector
        for e in range(sector // 128):
            entry = at + e * 128
            length = struct.unpack_from("<H", data, entry + 64)[0]
            name = data[entry:entry + max(length - 2, 0)].decode("utf-16-le", "replace").lstrip("\x01\x05")
            if name == stream:
                struct.pack_into("<I", data, entry + 120, int(size))
                found += 1
        s = fat[s]
    if found != 1:
        sys.exit("stream %s found %d times" % (stream, found))
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:5])
