#!/usr/bin/python3
"""Writes the record-dispatch seeds of the biff8_records fuzz target: small
workbook streams with the records the dispatch places (names and comments,
protection, the interface block, shared formulas, view and page records, a
custom view, protected ranges, tab colour, background picture, merged cells, an
Excel 5 picture object with its IMDATA record).
Run from this folder."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "biff8_records")


def rec(rid, body=b""):
    return struct.pack("<HH", rid, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x1FAA, 0x07CD, 0xC9, 0x0406))


def cell(row, col, xf=15):
    return struct.pack("<HHH", row, col, xf)


def formula(row, col, tokens, options=0, result=b"\0" * 8):
    return rec(0x0006, cell(row, col) + result + struct.pack("<HI", options, 0) + struct.pack("<H", len(tokens)) + tokens)


def text(s):
    return struct.pack("<HB", len(s), 0) + s.encode("latin-1")


def workbook(globals_records, sheet_records):
    return (bof(5) + b"".join(globals_records) + rec(0x000A) + bof(0x10) + b"".join(sheet_records) + rec(0x000A))


def main():
    sst = rec(0x00FC, struct.pack("<II", 2, 2) + text("one") + text("two"))
    name = rec(0x0018, struct.pack("<HBBHHHBBBB", 0x20, 0, 1, 11, 0, 1, 0, 0, 0, 0) + b"\0\x06" +
               bytes([0x3B]) + struct.pack("<HHHHH", 0, 0, 2, 0, 1))
    namecmt = rec(0x0894, struct.pack("<H", 0x0894) + b"\0" * 10 + struct.pack("<HH", 1, 2) + b"\0\x06" + b"\0hi")
    protection = [rec(0x0012, b"\1\0"), rec(0x0019, b"\1\0"), rec(0x0013, b"\xeb\xcb"), rec(0x01AF, b"\0\0"),
                  rec(0x01BC, b"\0\0")]
    interface = [rec(0x00E1, b"\xb0\x04"), rec(0x0C01, b"\1\2"), rec(0x00E2)]
    settings = [rec(0x00DA, b"\1\0"), rec(0x089A, struct.pack("<HH8sIII", 0x089A, 0, b"", 1, 1, 0)),
                rec(0x01C1, struct.pack("<HHI", 0x01C1, 0, 179021)), rec(0x0022, b"\1\0"),
                rec(0x003D, struct.pack("<hhHHHHHHH", 0, 0, 0, 100, 0x38, 0, 0, 1, 600))]
    shared_tokens = struct.pack("<BHH", 0x2C, 0, 0xC0FF) + b"\x1e\x02\x00\x05"
    shrfmla = rec(0x04BC, struct.pack("<HHBBBBH", 0, 2, 1, 1, 0, 3, len(shared_tokens)) + shared_tokens)
    cells = [rec(0x0203, cell(0, 0) + struct.pack("<d", 1.5)), rec(0x00FD, cell(1, 0) + struct.pack("<I", 1)),
             rec(0x0204, cell(2, 0) + text("one"))]
    for r in range(3):
        cells.append(formula(r, 1, struct.pack("<BHH", 0x01, 0, 1), 8))
        if r == 0:
            cells.append(shrfmla)
    cells += [formula(3, 1, struct.pack("<BHH", 0x24, 0, 0xC000), 0, b"\0\0\0\0\0\0\xff\xff"),
              rec(0x0207, text("abc")),
              formula(4, 1, struct.pack("<BHH", 0x01, 4, 1)),
              rec(0x0221, struct.pack("<HHBBHI", 4, 5, 1, 1, 0, 0) + struct.pack("<H", 5) + struct.pack("<BHH", 0x24, 0, 0xC000)),
              formula(5, 1, struct.pack("<BHH", 0x01, 4, 1))]
    view = [rec(0x023E, struct.pack("<HHHHHHHHH", 0x6B6, 0, 0, 64, 0, 0, 0, 0, 0)), rec(0x00A0, b"\3\0\4\0"),
            rec(0x0041, struct.pack("<HHHHH", 1, 2, 2, 1, 0)), rec(0x0080, struct.pack("<HHHH", 41, 0, 2, 0)),
            rec(0x0014, text("head")), rec(0x01AA, b"\x11" * 16 + b"\0" * 50), rec(0x0014, text("view")),
            rec(0x01AB), rec(0x0012, b"\1\0"), rec(0x00E5, struct.pack("<HHHHH", 1, 0, 1, 0, 2)),
            rec(0x0862, struct.pack("<H", 0x0862) + b"\0" * 10 + struct.pack("<III", 40, 10, 10) +
                struct.pack("<II", 2, 0xFF332211) + struct.pack("<d", 0.25))]
    feat = rec(0x0868, struct.pack("<HH8sHBIBBHIH", 0x0868, 0, b"", 2, 0, 0, 0, 0, 1, 0, 0) +
               struct.pack("<HHHH", 0, 65535, 2, 3) + struct.pack("<II", 0, 0xCBEB) + text("Area"))
    dib = struct.pack("<IHHHH", 12, 1, 1, 1, 24) + b"\x10\x20\x30\0"
    bitmap = rec(0x00E9, struct.pack("<HHI", 9, 1, len(dib)) + dib)
    # An Excel 5 picture object (count, type 8, id, flags, anchor B2:C4) left in a BIFF8 sheet, its
    # picture in the IMDATA record after it.
    old_obj = rec(0x005D, struct.pack("<IHHH8H", 1, 8, 1, 0x0614, 1, 0, 1, 0, 2, 0, 3, 0) + b"\0" * 36)
    old_picture = rec(0x007F, struct.pack("<HHI", 9, 1, len(dib)) + dib)
    seeds = {
        "dispatch_globals": workbook([sst, name, namecmt] + protection + interface + settings, cells),
        "dispatch_sheet": workbook([sst], view + [feat, bitmap] + cells),
        "dispatch_old_picture": workbook([sst], [old_obj, old_picture] + cells),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


main()
