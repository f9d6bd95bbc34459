#!/usr/bin/python3
"""Writes the seeds of the blip_entries target into fuzz/corpus/blip_entries:
blip-store entry bodies (a PNG with one and with two identifiers, an EMF and a
WMF stored uncompressed behind their metafile headers) and inputs whose first
byte picks the kind to store the rest as (a PNG, a placeable WMF)."""
import os, struct, zlib

root = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(root, "corpus", "blip_entries")
os.makedirs(out, exist_ok=True)
png = open(os.path.join(root, "..", "tests", "fixtures", "engine", "images", "picture.png"), "rb").read()


def entry(blip_type, instance, record_type, data):
    blip = struct.pack("<HHI", instance << 4, record_type, len(data)) + data
    header = bytes([blip_type, 4]) + bytes(16) + struct.pack("<HIIIBBBB", 0xFF, len(blip), 1, 0, 0, 0, 0, 0)
    return header + blip


def metafile(picture):
    packed = zlib.compress(picture)
    return struct.pack("<I4iiiIBB", len(picture), 0, 0, 100, 100, 1000, 1000, len(packed), 0, 0xFE) + packed


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("png_entry", entry(6, 0x6E0, 0xF01E, bytes(16) + b"\xff" + png))
write("png_two_uids", entry(6, 0x6E1, 0xF01E, bytes(32) + b"\xff" + png))
write("emf_entry", entry(2, 0x3D4, 0xF01A, bytes(16) + metafile(bytes(40) + b" EMF" + bytes(20))))
write("wmf_entry", entry(3, 0x216, 0xF01B, bytes(16) + metafile(bytes(30))))
write("store_png", b"\x03" + png)
write("store_wmf", b"\x01" + bytes([0xD7, 0xCD, 0xC6, 0x9A]) + bytes(40))
