#!/usr/bin/python3
"""Writes the empty workbooks new files and new sheets start from, one per target version.

Each is a BIFF8 workbook of one empty worksheet in a compound file with the two property-set
streams (the 2007 one also with a CompObj stream). What tells them apart is the default font
(Arial 10 before the 2007 version, Calibri 11 from it on, with the built-in "Office Theme",
which needs no THEME record) and the last-saved version in the globals' BOF.

Run from anywhere; the files are written beside this script. The output is the same on every
run (no times or random numbers are stored: a new workbook's property times are set when it
is created).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# version name -> (file, default font name, size in twips, font family,
#                  BOF build number, BOF last-saved version byte)
VERSIONS = [
    ("v2003", "EmptyWorkbook.xls", "Arial", 200, 0, 8106, 0),
    ("v2007", "EmptyWorkbook2007.xls", "Calibri", 220, 2, 8106, 4),
    ("v2010", "EmptyWorkbook2010.xls", "Calibri", 220, 2, 8106, 6),
    ("v2013", "EmptyWorkbook2013.xls", "Calibri", 220, 2, 8106, 7),
    # 2016 and 2019 store the same version byte; the build number tells them apart.
    ("v2016", "EmptyWorkbook2016.xls", "Calibri", 220, 2, 16729, 8),
    ("v2019", "EmptyWorkbook2019.xls", "Calibri", 220, 2, 16730, 8),
]


# ---- BIFF8 records ----


def rec(rid, body=b""):
    return struct.pack("<HH", rid, len(body)) + body


def short_ustr(text):
    # Always stored as UTF-16: the names here are short.
    return struct.pack("<BB", len(text), 1) + text.encode("utf-16-le")


def bof(kind, build, saved):
    # version, substream kind, build, year, file-history flags, lowest version, last-saved version
    return rec(0x0809, struct.pack("<HHHHIBBH", 0x0600, kind, build, 0x07CD, 0x000100C9, 6, saved, 0))


def font(name, height, family, bold=False):
    weight = 700 if bold else 400
    body = struct.pack("<HHHHHBBBB", height, 0, 0x7FFF, weight, 0, 0, family, 0, 0)
    return rec(0x0031, body + short_ustr(name))


def xf(font_index, fmt, style, used=0, parent=0):
    # locked; style XFs have no parent (0xFFF)
    flags = 0x0001 | (0x0004 | 0xFFF0 if style else parent << 4)
    align = 0x20  # general, bottom
    pattern_colours = 64 | (65 << 7)  # system foreground and background
    return rec(0x00E0, struct.pack("<HHHBBBBIIH", font_index, fmt, flags, align, 0, 0, used, 0, 0, pattern_colours))


def builtin_style(xf_index, style_id):
    return rec(0x0293, struct.pack("<HBB", 0x8000 | xf_index, style_id, 0xFF))


def globals_records(name, height, family, build, saved, sheet_offset):
    out = [bof(0x0005, build, saved)]
    out.append(rec(0x00E1, struct.pack("<H", 1200)))  # INTERFACEHDR
    out.append(rec(0x00C1, b"\0\0"))  # MMS
    out.append(rec(0x00E2))  # INTERFACEEND
    out.append(rec(0x0042, struct.pack("<H", 1200)))  # CODEPAGE: UTF-16
    out.append(rec(0x0161, b"\0\0"))  # DSF
    out.append(rec(0x013D, struct.pack("<H", 0)))  # TABID: one sheet
    out.append(rec(0x009C, struct.pack("<H", 0x0E)))  # FNGROUPCOUNT
    out.append(rec(0x0019, b"\0\0"))  # WINDOWPROTECT
    out.append(rec(0x0012, b"\0\0"))  # PROTECT
    out.append(rec(0x0013, b"\0\0"))  # PASSWORD
    out.append(rec(0x01AF, b"\0\0"))  # PROT4REV
    out.append(rec(0x01BC, b"\0\0"))  # PROT4REVPASS
    # WINDOW1: position, size, flags (scroll bars and tabs shown), active tab, first tab, selected tabs, tab ratio
    out.append(rec(0x003D, struct.pack("<hhHHHHHHH", 0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 600)))
    out.append(rec(0x0040, b"\0\0"))  # BACKUP
    out.append(rec(0x008D, b"\0\0"))  # HIDEOBJ
    out.append(rec(0x0022, b"\0\0"))  # DATE1904
    out.append(rec(0x000E, struct.pack("<H", 1)))  # CALCPRECISION
    out.append(rec(0x01B7, b"\0\0"))  # REFRESHALL
    out.append(rec(0x00DA, b"\0\0"))  # BOOKBOOL
    # Fonts 0, 1, 2, 3 and 5 (there is no font 4): the default font, its bold and italic
    # forms as the built-in styles use them, and the default again.
    out.append(font(name, height, family))
    out.append(font(name, height, family, bold=True))
    out.append(font(name, height, family))
    out.append(font(name, height, family, bold=True))
    out.append(font(name, height, family))
    # 15 style XFs (Normal and the outline levels), the default cell XF 15, then the XFs of
    # the built-in number styles.
    out.append(xf(0, 0, True))
    for f in (1, 1, 2, 2) + (0,) * 10:
        out.append(xf(f, 0, True, used=0xF4))
    out.append(xf(0, 0, False))
    for fmt in (0x2B, 0x29, 0x2C, 0x2A, 0x09):
        out.append(xf(1, fmt, True, used=0xF0))
    out.append(builtin_style(0, 0))  # Normal
    for xf_index, style_id in ((16, 3), (17, 6), (18, 4), (19, 7), (20, 5)):
        out.append(builtin_style(xf_index, style_id))  # Comma, Comma [0], Currency, Currency [0], Percent
    out.append(rec(0x0160, b"\0\0"))  # USESELFS
    out.append(rec(0x0085, struct.pack("<IBB", sheet_offset, 0, 0) + short_ustr("Sheet1")))
    out.append(rec(0x008C, struct.pack("<HH", 1, 1)))  # COUNTRY
    out.append(rec(0x00FC, struct.pack("<II", 0, 0)))  # SST: no strings
    out.append(rec(0x00FF, struct.pack("<H", 8)))  # EXTSST
    out.append(rec(0x000A))
    return b"".join(out)


def default_row_height(height):
    # Arial 10 rows are 12.75 points, Calibri 11 rows 15 points.
    return 255 if height == 200 else 300


def sheet_records(height, build):
    out = [bof(0x0010, build, 0)]
    out.append(rec(0x000D, struct.pack("<H", 1)))  # CALCMODE automatic
    out.append(rec(0x000C, struct.pack("<H", 100)))  # CALCCOUNT
    out.append(rec(0x000F, struct.pack("<H", 1)))  # REFMODE A1
    out.append(rec(0x0011, b"\0\0"))  # ITERATION
    out.append(rec(0x0010, struct.pack("<d", 0.001)))  # DELTA
    out.append(rec(0x005F, struct.pack("<H", 1)))  # SAVERECALC
    out.append(rec(0x002A, b"\0\0"))  # PRINTHEADERS
    out.append(rec(0x002B, b"\0\0"))  # PRINTGRIDLINES
    out.append(rec(0x0082, struct.pack("<H", 1)))  # GRIDSET
    out.append(rec(0x0080, b"\0" * 8))  # GUTS
    out.append(rec(0x0225, struct.pack("<HH", 0, default_row_height(height))))  # DEFAULTROWHEIGHT
    out.append(rec(0x0081, struct.pack("<H", 0x04C1)))  # WSBOOL
    out.append(rec(0x0014))  # HEADER
    out.append(rec(0x0015))  # FOOTER
    out.append(rec(0x0083, b"\0\0"))  # HCENTER
    out.append(rec(0x0084, b"\0\0"))  # VCENTER
    # PAGESETUP: portrait, no printer settings (paper, scale and copies undefined), header and
    # footer margins 0.3 inch
    out.append(rec(0x00A1, struct.pack("<HHHHHHHHddH", 0, 100, 1, 1, 1, 0x0006, 0, 0, 0.3, 0.3, 0)))
    out.append(rec(0x0055, struct.pack("<H", 8)))  # DEFCOLWIDTH
    out.append(rec(0x0200, struct.pack("<IIHHH", 0, 0, 0, 0, 0)))  # DIMENSIONS: no cells
    # WINDOW2: grid lines, headers, zeros, outline symbols, automatic grid colour, tab selected
    out.append(rec(0x023E, struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 0x40, 0, 0, 0, 0)))
    # SELECTION: pane 3, A1 active, one range A1:A1
    out.append(rec(0x001D, struct.pack("<BHHHHHHBB", 3, 0, 0, 0, 1, 0, 0, 0, 0)))
    out.append(rec(0x000A))
    return b"".join(out)


def workbook_stream(name, height, family, build, saved):
    size = len(globals_records(name, height, family, build, saved, 0))
    return globals_records(name, height, family, build, saved, size) + sheet_records(height, build)


# ---- property sets ----

SUMMARY_FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
DOC_SUMMARY_FMTID = bytes.fromhex("02d5cdd59c2e1b10939708002b2cf9ae")


def property_set(fmtid, props):
    """props: list of (id, type, value bytes)."""
    table = b""
    values = b""
    offset = 8 + 8 * len(props)
    for pid, vtype, value in props:
        blob = struct.pack("<I", vtype) + value
        blob += b"\0" * (-len(blob) % 4)
        table += struct.pack("<II", pid, offset + len(values))
        values += blob
    section = struct.pack("<II", 8 + len(table) + len(values), len(props)) + table + values
    # byte order, format version, system identifier, no class id, one section
    header = struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + b"\0" * 16 + struct.pack("<I", 1)
    return header + fmtid + struct.pack("<I", len(header) + 20) + section


def summary_information():
    codepage = (1, 2, struct.pack("<H", 1252))
    # creation and last-save times: filled in when a workbook is made from the template
    created = (12, 64, b"\0" * 8)
    saved = (13, 64, b"\0" * 8)
    return property_set(SUMMARY_FMTID, [codepage, created, saved])


def doc_summary_information():
    return property_set(DOC_SUMMARY_FMTID, [(1, 2, struct.pack("<H", 1252))])


def comp_obj():
    def ansi(text):
        raw = text.encode("ascii") + b"\0"
        return struct.pack("<I", len(raw)) + raw

    excel_sheet_8 = bytes.fromhex("2008020000000000c000000000000046")
    head = struct.pack("<II", 0xFFFE0001, 0x00000A03) + struct.pack("<I", 0xFFFFFFFF) + excel_sheet_8
    body = ansi("Microsoft Excel 97-2003 Worksheet") + ansi("Biff8") + ansi("Excel.Sheet.8")
    return head + body + struct.pack("<IIII", 0x71B239F4, 0, 0, 0)


# ---- compound file ----

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def pad(data, size):
    return data + b"\0" * (-len(data) % size)


def dir_entry(name, kind, start, size, child=0xFFFFFFFF, left=0xFFFFFFFF, right=0xFFFFFFFF):
    raw = name.encode("utf-16-le") + b"\0\0"
    color = 1  # black
    return (pad(raw, 64)[:64] + struct.pack("<HBB", len(raw), kind, color) +
            struct.pack("<III", left, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
            struct.pack("<III", start, size, 0))


def compound_file(streams):
    """streams: list of (name, bytes), all below the mini-stream cutoff."""
    # Directory order: shorter names first, then by upper-case code units.
    names = sorted((n for n, _ in streams), key=lambda n: (len(n), n.upper()))
    data = dict(streams)
    # mini stream
    mini_stream = b""
    mini_fat = []
    starts = {}
    for n in names:
        blob = data[n]
        assert len(blob) < CUTOFF
        first = len(mini_stream) // MINI
        count = max(1, -(-len(blob) // MINI))
        starts[n] = first
        mini_fat += [first + i + 1 for i in range(count - 1)] + [END]
        mini_stream += pad(blob, MINI) if blob else b"\0" * MINI
    # regular sectors: [FAT] [directory] [mini FAT] [mini stream]
    dir_count = 1 + len(names)
    dir_sectors = -(-dir_count * 128 // SECTOR)
    minifat_bytes = pad(b"".join(struct.pack("<I", v) for v in mini_fat), SECTOR)
    minifat_sectors = len(minifat_bytes) // SECTOR
    ministream_bytes = pad(mini_stream, SECTOR)
    ministream_sectors = len(ministream_bytes) // SECTOR
    fat_sectors = 1
    total = fat_sectors + dir_sectors + minifat_sectors + ministream_sectors
    assert total <= SECTOR // 4
    fat = [FATSECT]
    dir_start = len(fat)
    fat += [dir_start + i + 1 for i in range(dir_sectors - 1)] + [END]
    minifat_start = len(fat)
    fat += [minifat_start + i + 1 for i in range(minifat_sectors - 1)] + [END]
    ministream_start = len(fat)
    fat += [ministream_start + i + 1 for i in range(ministream_sectors - 1)] + [END]
    fat += [FREE] * (SECTOR // 4 - len(fat))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)

    # Directory: root's child is the middle entry; the others hang as a chain to its left and right.
    mid = len(names) // 2
    ids = {n: i + 1 for i, n in enumerate(names)}
    entries = [dir_entry("Root Entry", 5, ministream_start, len(mini_stream), child=ids[names[mid]])]
    for i, n in enumerate(names):
        left = ids[names[i - 1]] if 0 < i <= mid else 0xFFFFFFFF
        right = ids[names[i + 1]] if mid <= i < len(names) - 1 else 0xFFFFFFFF
        entries.append(dir_entry(n, 2, starts[n], len(data[n]), left=left, right=right))
    # unused entries: kind 0 with no siblings
    empty = dir_entry("", 0, 0, 0)
    directory = b"".join(entries) + empty * (dir_sectors * 4 - len(entries))

    header = bytes.fromhex("d0cf11e0a1b11ae1") + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, fat_sectors, dir_start, 0, CUTOFF, minifat_start, minifat_sectors, END, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", FREE) * 108
    assert len(header) == SECTOR
    return header + fat_bytes + directory + minifat_bytes + ministream_bytes


def main():
    for _version, file_name, name, height, family, build, saved in VERSIONS:
        streams = [
            ("Workbook", workbook_stream(name, height, family, build, saved)),
            ("\x05SummaryInformation", summary_information()),
            ("\x05DocumentSummaryInformation", doc_summary_information()),
        ]
        if file_name == "EmptyWorkbook2007.xls":
            streams.append(("\x01CompObj", comp_obj()))
        with open(os.path.join(HERE, file_name), "wb") as out:
            out.write(compound_file(streams))


if __name__ == "__main__":
    main()
