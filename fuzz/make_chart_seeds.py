#!/usr/bin/python3
"""Seeds for fuzz_chart_substream: each chart substream of the LibreOffice-made
tests/fixtures/engine/charts/charts.xls (embedded charts and the chart sheet), the
records after its BOF up to its EOF; and seed_cache, the first of them with a series cache."""
import os
import struct

import olefile

here = os.path.dirname(os.path.abspath(__file__))
book = os.path.join(here, "..", "tests", "fixtures", "engine", "charts", "charts.xls")
out = os.path.join(here, "corpus", "chart_substream")
os.makedirs(out, exist_ok=True)
data = olefile.OleFileIO(book).openstream("Workbook").read()
pos, depth, count, current = 0, 0, 0, b""
while pos + 4 <= len(data):
    rid, size = struct.unpack_from("<HH", data, pos)
    record = data[pos:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        if depth == 0 and struct.unpack_from("<H", record, 6)[0] == 0x20:
            depth, current = 1, b""
            continue
        if depth:
            depth += 1
    if depth:
        current += record
        if rid == 0x000A:
            depth -= 1
            if depth == 0:
                with open(os.path.join(out, "seed%d" % count), "wb") as f:
                    f.write(current)
                count += 1

# The first chart with the cached series values an Excel-written chart carries after its chart
# block: DIMENSIONS, SIINDEX records and their cells of every kind, a run of RK values included.
def record(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def cell(rid, row, col, rest):
    return record(rid, struct.pack("<HHH", row, col, 0) + rest)


with open(os.path.join(out, "seed0"), "rb") as f:
    first = f.read()
cache = (record(0x0200, struct.pack("<IIHHH", 0, 3, 0, 2, 0)) + record(0x1065, struct.pack("<H", 2)) +
         cell(0x0204, 0, 0, struct.pack("<HB", 2, 0) + b"ab") + cell(0x0201, 1, 0, b"") +
         record(0x1065, struct.pack("<H", 1)) + cell(0x0203, 0, 0, struct.pack("<d", 1.5)) +
         cell(0x0205, 0, 1, bytes([7, 1])) + cell(0x027E, 1, 0, struct.pack("<I", 0x00000005)) +
         record(0x00BD, struct.pack("<HH", 2, 0) + struct.pack("<HI", 0, 9) * 2 + struct.pack("<H", 1)) +
         record(0x1065, struct.pack("<H", 3)))
with open(os.path.join(out, "seed_cache"), "wb") as f:
    f.write(first[:-4] + cache + first[-4:])
