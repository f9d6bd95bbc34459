"""What other programs read of the drawings of an xls file.

  payloads FILE   the Office Art bytes of every drawing group and drawing, one
                  line each: where, length, SHA-1 (olefile and a record walker)
  notes FILE      xlrd's comment texts, one line each: sheet, row, column, text
  compare A A' B B' ...  for each pair of a file and our save of it whose
                  first has a drawing: a line when the Office Art bytes or the
                  notes differ; then "compared N"
  media DIR FILE...  how many media entries LibreOffice's xlsx of each file holds
"""
import hashlib, os, struct, subprocess, sys, zipfile


def records(path):
    import olefile
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
    p = 0
    while p + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, p)
        yield rid, data[p + 4:p + 4 + size]
        p += 4 + size


def payload_lines(path):
    import contextlib, io
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        payloads(path)
    return out.getvalue()


def note_lines(path):
    import contextlib, io
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        notes(path)
    return out.getvalue()


def compare(*paths):
    count = 0
    for original, saved in zip(paths[0::2], paths[1::2]):
        try:
            before = payload_lines(original)
        except Exception:
            continue
        if " drawing " not in before:
            continue
        count += 1
        name = os.path.basename(original)
        if payload_lines(saved) != before:
            print(name, "Office Art bytes differ")
        try:
            notes_before = note_lines(original)
        except Exception:
            continue
        if note_lines(saved) != notes_before:
            print(name, "notes differ")
    print("compared", count)


def payloads(path):
    # Office Art bytes travel in MSODRAWINGGROUP, MSODRAWING and HFPicture
    # records and in the CONTINUE records after them, after an OBJ record,
    # after the EOF of a chart nested in a drawing, and after a TXO's text and
    # runs.
    parts, order = {}, []
    substream, depth, last = -1, 0, None
    chars = runs = 0
    def add(key, body):
        if key not in parts:
            parts[key] = bytearray()
            order.append(key)
        parts[key] += body
    for rid, body in records(path):
        if rid == 0x0809:
            depth += 1
            if depth == 1:
                substream += 1
            last = None
            continue
        if rid == 0x000A:
            depth -= 1
            last = "chart" if depth >= 1 else None
            continue
        if depth > 1:
            continue
        where = "globals" if substream == 0 else "sheet %d" % substream
        if rid == 0x00EB:
            add(where + " group", body); last = "group"
        elif rid == 0x0866:
            add(where + " header pictures", body[14:]); last = None
        elif rid == 0x00EC:
            add(where + " drawing", body); last = "drawing"
        elif rid == 0x005D:
            last = "drawing after object"
        elif rid == 0x01B6:
            chars, runs = struct.unpack_from("<HH", body, 10) if len(body) >= 14 else (0, 0)
            runs = runs // 8 * 8 if chars else 0
            last = "text"
        elif rid == 0x003C and last == "text" and (chars or runs):
            if chars:
                wide = body[0] & 1
                chars -= min(chars, (len(body) - 1) // (2 if wide else 1))
            else:
                runs -= min(runs, len(body))
        elif rid == 0x003C and last == "group":
            add(where + " group", body)
        elif rid == 0x003C and last in ("drawing", "drawing after object", "chart", "text"):
            add(where + " drawing", body); last = "drawing"
        elif rid != 0x003C:
            last = None
    for key in order:
        if key.endswith(" drawing"):
            clamp_anchor_offsets(parts[key])
        print(key, len(parts[key]), hashlib.sha1(bytes(parts[key])).hexdigest())


def clamp_anchor_offsets(data):
    # A cell anchor's offsets read past their maximum (1024 across, 255 down)
    # are read as the maximum, as a spreadsheet places the picture.
    p = 0
    while p + 8 <= len(data):
        ver, kind, length = struct.unpack_from("<HHI", data, p)
        if ver & 0xF == 0xF:
            p += 8
            continue
        if kind == 0xF010 and length == 18 and p + 26 <= len(data):
            for offset, maximum in ((12, 1024), (16, 255), (20, 1024), (24, 255)):
                value = struct.unpack_from("<H", data, p + offset)[0]
                struct.pack_into("<H", data, p + offset, min(value, maximum))
        p += 8 + length


def notes(path):
    import xlrd
    book = xlrd.open_workbook(path)
    for index, sheet in enumerate(book.sheets()):
        for (row, col), note in sorted(sheet.cell_note_map.items()):
            print(index, row, col, repr(note.text))


def media(folder, *paths):
    profile = "-env:UserInstallation=file://" + os.path.join(folder, "profile")
    subprocess.run(["soffice", "--headless", profile, "--convert-to", "xlsx", "--outdir", folder, *paths],
                   check=True, capture_output=True)
    for path in paths:
        out = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".xlsx")
        with zipfile.ZipFile(out) as z:
            print(len([n for n in z.namelist() if n.startswith("xl/media/")]))


if __name__ == "__main__":
    {"payloads": payloads, "notes": notes, "compare": compare, "media": media}[sys.argv[1]](*sys.argv[2:])
