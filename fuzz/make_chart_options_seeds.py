#!/usr/bin/python3
"""A seed for fuzz_chart_options with the records newer Excel versions add to a chart:
tests/fixtures/engine/charts/charts.xls (LibreOffice-made) with, in the first chart, the line
and area records of the chart area and of the first series replaced by DrawingML shape-property
streams, and those of the second series by an Office Art gel frame, each of the same length so
that the workbook stream keeps its size."""
import os
import struct

import olefile

here = os.path.dirname(os.path.abspath(__file__))
book = os.path.join(here, "..", "tests", "fixtures", "engine", "charts", "charts.xls")
out = os.path.join(here, "corpus", "chart_options", "charts_newer.xls")
with open(book, "rb") as f:
    raw = f.read()
with open(out, "wb") as f:
    f.write(raw)
ole = olefile.OleFileIO(out, write_mode=True)
data = bytearray(ole.openstream("Workbook").read())


def shape_props(context, xml):
    body = struct.pack("<HH8sHHII", 0x08A4, 0, bytes(8), context, 0, 0, len(xml)) + xml
    return struct.pack("<HH", 0x08A4, len(body)) + body


def gel_frame():
    props = [(0x0180, 0), (0x0181, 0x00BD814F), (0x01C0, 0x00404040), (0x01CB, 9525)]
    table = b"".join(struct.pack("<HI", pid, value) for pid, value in props)
    body = struct.pack("<HHI", (len(props) << 4) | 3, 0xF00B, len(table)) + table
    return struct.pack("<HH", 0x1066, len(body)) + body


# The first chart's LineFormat + AreaFormat pairs: the chart area's, then one per series.
replacements = [shape_props(0, b"<spPr />"), shape_props(0, b"<spPr/> "), gel_frame()]
pos, done = 0, 0
while pos + 4 <= len(data) and done < len(replacements):
    rid, size = struct.unpack_from("<HH", data, pos)
    nrid, nsize = struct.unpack_from("<HH", data, pos + 4 + size) if pos + 8 + size <= len(data) else (0, 0)
    if rid == 0x1007 and nrid == 0x100A:
        length = 8 + size + nsize
        new = replacements[done]
        assert len(new) == length, (len(new), length)
        data[pos:pos + length] = new
        done += 1
        pos += length
        continue
    pos += 4 + size
ole.write_stream("Workbook", bytes(data))
ole.close()
