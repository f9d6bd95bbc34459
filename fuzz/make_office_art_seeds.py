"""Seeds of the office_art_records fuzz target, cut from the drawings of
tests/fixtures/engine/drawing/objects.xls (LibreOffice's xls): each seed is
a selector byte, then BIFF records as the file holds them."""
import os, struct, sys
import olefile

here = os.path.dirname(os.path.abspath(__file__))
ole = olefile.OleFileIO(os.path.join(here, "../tests/fixtures/engine/drawing/objects.xls"))
data = ole.openstream("Workbook").read()
records, p = [], 0
while p + 4 <= len(data):
    rid, size = struct.unpack_from("<HH", data, p)
    records.append((rid, data[p:p + 4 + size]))
    p += 4 + size

def run(first, ids):
    """The records from the first of id `first` while their ids are in `ids`."""
    start = next(i for i, (rid, _) in enumerate(records) if rid == first)
    out = b""
    for rid, raw in records[start:]:
        if rid not in ids:
            break
        out += raw
    return out

out = os.path.join(here, "corpus/office_art_records")
os.makedirs(out, exist_ok=True)
seeds = {
    "group": b"\x01" + run(0xEB, {0xEB, 0x3C}),
    "sheet_drawing": b"\x00" + run(0xEC, {0xEC, 0x5D, 0x1B6, 0x3C}),
    "obj_body": b"\x03" + next(raw[4:] for rid, raw in records if rid == 0x5D),
    "txo": b"\x04" + run(0x1B6, {0x1B6, 0x3C}),
}
# The second sheet's drawing: comment and picture only, no chart between.
last_sheet = max(i for i, (rid, raw) in enumerate(records) if rid == 0x809)
seeds["sheet_drawing_2"] = b"\x00" + b"".join(
    raw for rid, raw in records[last_sheet:] if rid in (0xEC, 0x5D, 0x1B6, 0x3C))
for name, body in seeds.items():
    open(os.path.join(out, name), "wb").write(body)
