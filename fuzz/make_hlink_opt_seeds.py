"""Seeds of the hlink_records and opt_records fuzz targets: the HLINK bodies of
tests/fixtures/engine/drawing/links.xls and the shape property tables of
objects.xls (both LibreOffice's xls), and one screen tip body."""
import os, struct
import olefile

here = os.path.dirname(os.path.abspath(__file__))


def records(name):
    ole = olefile.OleFileIO(os.path.join(here, "../tests/fixtures/engine/drawing", name))
    data = ole.openstream("Workbook").read()
    p = 0
    while p + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, p)
        yield rid, data[p + 4:p + 4 + size]
        p += 4 + size


def write(folder, name, data):
    os.makedirs(os.path.join(here, "corpus", folder), exist_ok=True)
    with open(os.path.join(here, "corpus", folder, name), "wb") as f:
        f.write(data)


links = [body for rid, body in records("links.xls") if rid == 0x01B8]
for i, body in enumerate(links):
    write("hlink_records", "link%d" % i, b"\x00" + body)
tip = struct.pack("<HHHHH", 0x0800, 1, 1, 0, 0) + "A tip".encode("utf-16-le") + b"\0\0"
write("hlink_records", "tip", b"\x01" + tip)

drawing = b"".join(body for rid, body in records("objects.xls") if rid in (0x00EC,))
seen, at = set(), 0
def walk(data, at, end):
    while at + 8 <= end:
        word, rtype, length = struct.unpack_from("<HHI", data, at)
        if word & 0xF == 0xF:
            walk(data, at + 8, min(at + 8 + length, end))
        elif rtype == 0xF00B:
            seed = struct.pack("<H", word >> 4) + data[at + 8:at + 8 + length]
            if seed not in seen:
                seen.add(seed)
                write("opt_records", "opt%d" % len(seen), seed)
        at += 8 + length
walk(drawing, 0, len(drawing))

# A free form: a triangle of 16-bit vertices with a curve, in a 100 by 100 rectangle.
vertices = struct.pack("<HHH", 5, 5, 0xFFF0) + struct.pack("<10h", 50, 0, 100, 100, 80, 100, 20, 100, 0, 100)
segments = struct.pack("<HHH", 5, 5, 2) + struct.pack("<5H", 0x4000, 0x0001, 0x2001, 0x6001, 0x8000)
entries = [(0x0142, 100), (0x0143, 100), (0x8145, len(vertices)), (0x8146, len(segments))]
write("opt_records", "freeform", struct.pack("<H", len(entries)) +
      b"".join(struct.pack("<HI", i, v) for i, v in entries) + vertices + segments)
