#!/usr/bin/python3
"""Writes EmptyEncryptedFile.xlsx: the compound file an encrypted xlsx package
is saved into. It holds 4096-byte placeholders for "EncryptionInfo" and
"EncryptedPackage" and the data-space storage that tells readers the package
is encrypted (its version, map, data space definition and transform), built
here field by field from the published layout of those streams and checked
against the ones of a file Excel encrypted when the shared corpus has it.
The compound file itself is written by the small writer below (512-byte
sectors, streams under 4096 bytes in the mini stream) and read back with
olefile."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def u32(v):
    return struct.pack("<I", v)


def lp(text):
    """A length-prefixed UTF-16 string padded to a multiple of 4 bytes."""
    raw = text.encode("utf-16-le")
    return u32(len(raw)) + raw + b"\0" * ((4 - len(raw) % 4) % 4)


version = lp("Microsoft.Container.DataSpaces") + u32(1) + u32(1) + u32(1)
entry = u32(1) + u32(0) + lp("EncryptedPackage") + lp("StrongEncryptionDataSpace")
data_space_map = u32(8) + u32(1) + u32(len(entry) + 4) + entry
data_space = u32(8) + u32(1) + lp("StrongEncryptionTransform")
transform_id = lp("{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}")
primary = (u32(8 + len(transform_id)) + u32(1) + transform_id + lp("Microsoft.Container.EncryptionTransform")
           + u32(1) + u32(1) + u32(1)                # reader, updater, writer versions 1.0
           + u32(0) + u32(0) + u32(0) + u32(4))      # no name, block size, cipher mode, reserved

D = "\x06DataSpaces"
T = D + "/TransformInfo/StrongEncryptionTransform"
tree = {  # storage path -> children (name -> bytes for a stream, None for a storage)
    "": {"EncryptionInfo": b"\0" * 4096, "EncryptedPackage": b"\0" * 4096, D: None},
    D: {"Version": version, "DataSpaceMap": data_space_map, "DataSpaceInfo": None, "TransformInfo": None},
    D + "/DataSpaceInfo": {"StrongEncryptionDataSpace": data_space},
    D + "/TransformInfo": {"StrongEncryptionTransform": None},
    T: {"\x06Primary": primary},
}

SECTOR, MINI, CUTOFF = 512, 64, 4096
FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def order(name):
    return (len(name), name.upper())


# Directory entries, breadth first; siblings sorted as readers compare names
# and chained through their right links (a valid, if unbalanced, tree).
entries = [{"name": "Root Entry", "type": 5, "path": "", "data": b""}]
for e in entries:
    if e["type"] == 2:
        continue
    kids = sorted(tree[e["path"]].items(), key=lambda kv: order(kv[0]))
    first = len(entries)
    for i, (name, data) in enumerate(kids):
        path = (e["path"] + "/" + name).lstrip("/")
        entries.append({"name": name, "type": 1 if data is None else 2, "path": path, "data": data or b"",
                        "right": first + i + 1 if i + 1 < len(kids) else NOSTREAM})
    e["child"] = first if kids else NOSTREAM

mini_stream, mini_fat = b"", []
big = []
for e in entries[1:]:
    if e["type"] != 2:
        continue
    if len(e["data"]) < CUTOFF:
        e["start"] = len(mini_stream) // MINI
        count = (len(e["data"]) + MINI - 1) // MINI
        mini_fat += [e["start"] + k + 1 for k in range(count - 1)] + [END]
        mini_stream += e["data"] + b"\0" * (count * MINI - len(e["data"]))
    else:
        big.append(e)

sectors, fat = [], []


def add_chain(data):
    count = (len(data) + SECTOR - 1) // SECTOR
    start = len(sectors)
    for k in range(count):
        sectors.append(data[k * SECTOR:(k + 1) * SECTOR].ljust(SECTOR, b"\0"))
        fat.append(start + k + 1 if k + 1 < count else END)
    return start


for e in big:
    e["start"] = add_chain(e["data"])
entries[0]["start"] = add_chain(mini_stream)
entries[0]["size"] = len(mini_stream)
mini_fat_bytes = b"".join(u32(v) for v in mini_fat)
mini_fat_start = add_chain(mini_fat_bytes)


def dir_entry(e):
    raw = e["name"].encode("utf-16-le") + b"\0\0"
    size = e.get("size", len(e["data"])) if e["type"] != 1 else 0
    start = e.get("start", END if e["type"] == 1 else 0)
    return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), e["type"], 1)
            + u32(NOSTREAM) + u32(e.get("right", NOSTREAM)) + u32(e.get("child", NOSTREAM))
            + b"\0" * 16 + u32(0) + b"\0" * 16 + u32(start) + u32(size) + u32(0))


directory = b"".join(dir_entry(e) for e in entries)
directory += b"\0" * ((-len(directory)) % SECTOR)
dir_start = add_chain(directory)
# The FAT covers itself: one more sector when its links no longer fit.
fat_count = 1
while (len(sectors) + fat_count) > fat_count * (SECTOR // 4):
    fat_count += 1
fat_start = len(sectors)
fat += [FATSECT] * fat_count
fat += [FREE] * (fat_count * (SECTOR // 4) - len(fat))
for k in range(fat_count):
    sectors.append(b"".join(u32(v) for v in fat[k * 128:(k + 1) * 128]))

header = (bytes.fromhex("d0cf11e0a1b11ae1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
          + b"\0" * 6 + u32(0) + u32(fat_count) + u32(dir_start) + u32(0) + u32(CUTOFF)
          + u32(mini_fat_start) + u32((len(mini_fat_bytes) + SECTOR - 1) // SECTOR) + u32(END) + u32(0))
header += b"".join(u32(fat_start + k) for k in range(fat_count)) + b"".join(u32(FREE) for _ in range(109 - fat_count))
out = os.path.join(here, "EmptyEncryptedFile.xlsx")
with open(out, "wb") as f:
    f.write(header + b"".join(sectors))

import olefile
ole = olefile.OleFileIO(out)
for path, children in tree.items():
    for name, data in children.items():
        full = (path + "/" + name).lstrip("/")
        if data is not None:
            assert ole.openstream(full).read() == data, full
excel = os.path.join(here, "..", "..", "..", "shared", "corpus", "files", "cal__pass_protected.xlsx")
if os.path.exists(excel):
    other = olefile.OleFileIO(excel)
    for full in ["Version", "DataSpaceMap", "DataSpaceInfo/StrongEncryptionDataSpace",
                 "TransformInfo/StrongEncryptionTransform/\x06Primary"]:
        assert ole.openstream(D + "/" + full).read() == other.openstream(D + "/" + full).read(), full
print("wrote", out, os.path.getsize(out), "bytes")
