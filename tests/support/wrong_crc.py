"""Copies a zip package with the CRC-32 of one entry changed, in its local header and in the
central directory, every byte of its data as it was.

    wrong_crc.py SOURCE TARGET ENTRY
"""
import struct
import sys


def main(source, target, entry):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    name = entry.encode()
    changed = 0
    # Local headers (PK 3 4: CRC at 14, name length at 26, name at 30) and central directory
    # entries (PK 1 2: CRC at 16, name length at 28, name at 46).
    for signature, crc_at, length_at, name_at in ((b"PK\x03\x04", 14, 26, 30), (b"PK\x01\x02", 16, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + length_at)[0]
            if bytes(data[at + name_at:at + name_at + length]) == name:
                crc = struct.unpack_from("<I", data, at + crc_at)[0]
                struct.pack_into("<I", data, at + crc_at, crc ^ 0x5A5A5A5A)
                changed += 1
            at = data.find(signature, at + 4)
    if changed != 2:
        sys.exit("entry %s found %d times" % (entry, changed))
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:4])
