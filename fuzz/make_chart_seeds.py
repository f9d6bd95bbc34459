#!/usr/bin/python3
"""Seeds for fuzz_chart_substream: each chart substream of the LibreOffice-made
tests/fixtures/engine/charts/charts.xls (embedded charts and the chart sheet), the
records after its BOF up to its EOF."""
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
