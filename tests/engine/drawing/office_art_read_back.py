"""What other programs read of the drawings of an xls file.

  payloads FILE   the Office Art bytes of every drawing group and drawing, one
                  line each: where, and the SHA-1 of the records with every
                  shape property table (OPT) read as its set of properties
                  (olefile and a record walker)
  opts FILE       the property set of every shape: where, shape id, then the
                  (id, blip, complex, value or data) of each property
  notes FILE      xlrd's comment texts, one line each: sheet, row, column, text
  authors FILE    the same with each note's author
  compare A A' B B' ...  for each pair of a file and our save of it whose
                  first has a drawing: a line when the Office Art bytes or the
                  notes differ; then "compared N"
  media DIR FILE...  how many media entries LibreOffice's xlsx of each file holds
  lopictures DIR FILE  how many pictures the drawings of LibreOffice's xlsx of the file show
  pictures FILE   the blip store and the picture shapes: each entry's kind,
                  reference count and content (a PNG's size and the colours at
                  the middle of its four quarters, a metafile's inflated size
                  and digest), then each shape's picture index and anchor
  placed FILE     each picture shape's sheet, anchor and picture, sorted
  controls FILE   the scroll and list data of every OBJ record: object type,
                  then "sbs" and the value, minimum, maximum, step, page,
                  horizontal flag and arrow width, and "lbs" and the line
                  count, selected item and drop lines (drop-downs)
  drawingml FILE  the DrawingML shapes of a file, one line each, sorted: an
                  xlsx file's drawings, or the packages an xls file's shapes
                  keep in their tertiary option tables (option 937): name,
                  geometry, style references, text body settings and text
  arrows FILE     the block arrows of an xls or xlsx file, one line each in
                  sheet order: an xls shape's type and its adjust values 327
                  and 328 ("-" when absent); an xlsx shape's preset and its
                  adj1 and adj2
  rules FILE      the connector rules of every drawing, one line each: the
                  ids of the start, end and connector shapes, each as "-" when
                  0 and "missing" when no shape of the drawing has it
  tertiary FILE   the tertiary option table (0xF122) of every shape that has
                  one, read as a property set, one line each
  txolinks FILE   the cell each text object's link formula names, one line
                  each: "ref ROW COL" (0-based) or "none"
  txofonts FILE   each text object's text and the fonts of its runs (name,
                  "bold" when bold), one line each in file order
  links FILE      the formulas of every OBJ subrecord (macro, linked cell,
                  list range) and TXO record, one line each in file order:
                  the record ("obj FT" or "txo"), then the first token as a
                  cell ("Sheet!B2" for a 3-D reference), a name, or "other";
                  then, for a TXO, its text
  xspans FILE     where the anchored shapes of the first sheet's drawing lie
                  across the sheet: the left and right edges, in 1/256ths of
                  a character from the sheet's left edge, from the anchors
                  (olefile) and xlrd's column widths, one line each: anchor
                  flags, left, right
  arrowheads FILE the line ends of every named shape, one line each in file
                  order: an xls shape's name and its options 464 and 465
                  (start and end arrowheads, "-" when absent); an xlsx
                  shape's name and the types of its headEnd and tailEnd
                  ("-" for none)
  shapeids FILE   whether every shape id is unique in the workbook and lies in
                  a cluster the drawing group gives to the shape's drawing,
                  and the group counts and keeps clusters for only the shapes
                  and drawings saved: "shapes N drawings M" or a line per fault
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
        print(key, hashlib.sha1(repr(escher_tree(bytes(parts[key]))).encode()).hexdigest())
    return parts, order


def opt_set(body, count):
    """The properties of an OPT body, sorted by id, complex data attached."""
    entries, at = [], 6 * count
    for i in range(count):
        word, value = struct.unpack_from("<HI", body, 6 * i)
        entries.append([word & 0x3FFF, bool(word & 0x4000), bool(word & 0x8000), value])
    for entry in entries:
        if entry[2]:
            size = entry[3]
            # An array property states its size in its own header.
            if entry[0] in ARRAYS and size > 0:
                n, _, elem = struct.unpack_from("<HHH", body, at)
                elem = -struct.unpack("<h", struct.pack("<H", elem))[0] // 4 if elem & 0x8000 else elem
                size = n * elem + 6
            entry[3] = body[at:at + size]
            at += size
    return sorted(tuple(e) for e in entries)


ARRAYS = {0x0145, 0x0146, 0x0151, 0x0152, 0x0155, 0x0156, 0x0157, 0x0197, 0x01CF, 0x0383, 0x03A0, 0x0504, 0x0508,
          0x054F, 0x058F, 0x05CF, 0x060F}


def escher_tree(data, at=0, end=None):
    """The records of an Office Art byte run: (type, instance, children or body); OPT bodies as property sets."""
    end = len(data) if end is None else end
    out = []
    while at + 8 <= end:
        word, rtype, length = struct.unpack_from("<HHI", data, at)
        body_end = min(at + 8 + length, end)
        if word & 0xF == 0xF:
            out.append((rtype, word >> 4 if rtype != 0xF004 else 0, escher_tree(data, at + 8, body_end)))
        elif rtype == 0xF00B:
            out.append((rtype, None, opt_set(data[at + 8:body_end], word >> 4)))
        else:
            out.append((rtype, word >> 4, data[at + 8:body_end]))
        at = body_end
    return out


def shape_sets(tree, found):
    """Appends (shape id, property set) of every shape below the tree that has both, in tree order."""
    for rtype, instance, content in tree:
        if rtype == 0xF004:
            sp = [c for t, _, c in content if t == 0xF00A]
            opt = [c for t, _, c in content if t == 0xF00B]
            if sp and opt:
                found.append((struct.unpack_from("<I", sp[0])[0], opt[0]))
        if isinstance(content, list) and content and isinstance(content[0], tuple) and len(content[0]) == 3 \
                and isinstance(content[0][0], int) and rtype != 0xF00B:
            shape_sets(content, found)


def shape_opts(tree, where, lines):
    found = []
    shape_sets(tree, found)
    lines += ["%s %d %r" % (where, spid, opt) for spid, opt in found]


def shape_properties(path):
    """The properties of each shape of the file's drawings that has them, in file order: {id: value or data}."""
    found = []
    for tree in drawing_trees(path):
        shape_sets(tree, found)
    return [{e[0]: e[3] for e in opt} for _, opt in found]


def opts(path):
    import contextlib, io
    with contextlib.redirect_stdout(io.StringIO()):
        parts, order = payloads(path)
    for key in order:
        lines = []
        shape_opts(escher_tree(bytes(parts[key])), key, lines)
        for line in lines:
            print(line)


AUTHORS = False


def authors(path):
    global AUTHORS
    AUTHORS = True
    notes(path)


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
            print(index, row, col, repr(note.text), repr(note.author) if AUTHORS else "")


def png_pixels(data):
    import zlib
    at, idat = 8, b""
    while at + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        chunk = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack_from(">IIBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + size
    channels = {2: 3, 6: 4}[color]
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            pred = {0: 0, 1: a, 2: b, 3: (a + b) // 2}.get(kind)
            if kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * channels:x * channels + 3])


def pictures(path):
    import zlib
    with contextlib_quiet():
        parts, order = payloads(path)
    for key in order:
        tree = escher_tree(bytes(parts[key]))
        if key.endswith(" group"):
            for rtype, _, content in tree[0][2] if tree else []:
                if rtype != 0xF001:
                    continue
                for _, _, bse in content:
                    kind, refs = bse[0], struct.unpack_from("<I", bse, 24)[0]
                    blip = bse[36 + 8:]
                    if kind in (5, 6, 7):
                        data = blip[17:]
                        if kind == 6:
                            w, h, px = png_pixels(data)
                            print("png", w, h, px(w // 4, h // 4), px(3 * w // 4, h // 4), px(w // 4, 3 * h // 4),
                                  px(3 * w // 4, 3 * h // 4), "refs", refs)
                        else:
                            print("blip", kind, len(data), "refs", refs)
                    else:
                        size = struct.unpack_from("<I", blip, 16)[0]
                        inflated = zlib.decompress(blip[16 + 34:])
                        print("metafile", kind, size, len(inflated), hashlib.sha1(inflated).hexdigest()[:8],
                              "refs", refs)
        walk_pictures(tree, key)


def placed(path):
    """Each picture shape's sheet, anchor and picture (as "pictures" describes it, without its
    reference count), sorted: the same however the blip store is ordered."""
    import contextlib, io
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        pictures(path)
    blips, lines = [], []
    for line in out.getvalue().splitlines():
        if " pib " in line:
            where, rest = line.split(" pib ", 1)
            pib, anchor = rest.split(" anchor ", 1)
            lines.append("%s anchor %s %s" % (where, anchor, blips[int(pib) - 1] if 0 < int(pib) <= len(blips) else "?"))
        else:
            blips.append(line.rsplit(" refs ", 1)[0])
    for line in sorted(lines):
        print(line)


class contextlib_quiet:
    def __enter__(self):
        import contextlib, io
        self.inner = contextlib.redirect_stdout(io.StringIO())
        self.inner.__enter__()

    def __exit__(self, *args):
        self.inner.__exit__(*args)


def walk_pictures(tree, where):
    for rtype, _, content in tree:
        if rtype == 0xF004:
            opt = [c for t, _, c in content if t == 0xF00B]
            anchor = [c for t, _, c in content if t == 0xF010]
            pib = [e[3] for e in opt[0] if e[0] == 0x0104] if opt else []
            if pib and anchor:
                print(where, "pib", pib[0], "anchor", struct.unpack_from("<9H", anchor[0]))
        elif rtype in (0xF002, 0xF003):
            walk_pictures(content, where)


def shapeids(path):
    with contextlib_quiet():
        parts, order = payloads(path)
    clusters, seen, faults, drawings, dgids, counted = {}, set(), [], 0, set(), None
    for key in order:
        tree = escher_tree(bytes(parts[key]))
        if key == "globals group":
            for rtype, _, body in tree[0][2]:
                if rtype == 0xF006:
                    counted = struct.unpack_from("<II", body, 8)
                    for i in range((len(body) - 16) // 8):
                        dgid, _ = struct.unpack_from("<II", body, 16 + 8 * i)
                        clusters[i + 1] = dgid
        elif key.endswith(" drawing"):
            drawings += 1
            dg = [b for t, _, b in tree[0][2] if t == 0xF008]
            dgid = [i for t, i, _ in tree[0][2] if t == 0xF008][0]
            dgids.add(dgid)
            ids = []
            collect_ids(tree, ids)
            for spid in ids:
                if spid in seen:
                    faults.append("%s: shape id %d twice" % (key, spid))
                seen.add(spid)
                if clusters.get(spid // 1024) != dgid:
                    faults.append("%s: shape id %d outside drawing %d's clusters" % (key, spid, dgid))
            count, last = struct.unpack_from("<II", dg[0])
            if count != len(ids):
                faults.append("%s: %d shapes, the drawing says %d" % (key, len(ids), count))
            if ids and last < max(ids):
                faults.append("%s: last id %d below %d" % (key, last, max(ids)))
    if counted is not None and counted != (len(seen), drawings):
        faults.append("the drawing group counts %d shapes and %d drawings" % counted)
    for cluster, dgid in sorted(clusters.items()):
        if dgid and dgid not in dgids:
            faults.append("cluster %d kept for drawing %d, which is not saved" % (cluster, dgid))
    for fault in faults:
        print(fault)
    if not faults:
        print("shapes", len(seen), "drawings", drawings)


def collect_ids(tree, ids):
    for rtype, _, content in tree:
        if rtype == 0xF00A:
            ids.append(struct.unpack_from("<I", content)[0])
        elif rtype in (0xF002, 0xF003, 0xF004):
            collect_ids(content, ids)


def lopictures(folder, path):
    profile = "-env:UserInstallation=file://" + os.path.join(folder, "profile")
    subprocess.run(["soffice", "--headless", profile, "--convert-to", "xlsx", "--outdir", folder, path],
                   check=True, capture_output=True)
    out = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".xlsx")
    with zipfile.ZipFile(out) as z:
        print(sum(z.read(n).count(b"<xdr:pic>") for n in z.namelist() if n.startswith("xl/drawings/drawing")))


def media(folder, *paths):
    profile = "-env:UserInstallation=file://" + os.path.join(folder, "profile")
    subprocess.run(["soffice", "--headless", profile, "--convert-to", "xlsx", "--outdir", folder, *paths],
                   check=True, capture_output=True)
    for path in paths:
        out = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".xlsx")
        with zipfile.ZipFile(out) as z:
            print(len([n for n in z.namelist() if n.startswith("xl/media/")]))


def controls(path):
    for rid, body in records(path):
        if rid != 0x5D:
            continue
        p, kind, out = 0, None, []
        while p + 4 <= len(body):
            ft, cb = struct.unpack_from("<HH", body, p)
            if ft == 0x15:
                kind = struct.unpack_from("<H", body, p + 4)[0]
            if ft == 0x0C:
                val, lo, hi, inc, page, horiz, dx = struct.unpack_from("<hHHHHHH", body, p + 8)
                out.append("sbs %d %d %d %d %d %d %d" % (val, lo, hi, inc, page, horiz, dx))
            if ft == 0x13:
                # The list formula (its size word counts the formula bytes, padded to even), then the data.
                size = struct.unpack_from("<H", body, p + 4)[0]
                at = p + 6 + size + (size & 1)
                lines, sel = struct.unpack_from("<HH", body, at)
                # -1: a drop-down whose record ends before its drop lines.
                drop = 0 if kind != 20 else struct.unpack_from("<H", body, at + 10)[0] if at + 12 <= len(body) else -1
                out.append("lbs %d %d %d" % (lines, sel, drop))
                break
            if ft == 0:
                break
            p += 4 + cb
        if out:
            print(kind, " ".join(out))


def drawing_trees(path):
    """The Office Art trees of the file's drawing group and drawings, in file order."""
    import contextlib, io
    with contextlib.redirect_stdout(io.StringIO()):
        parts, order = payloads(path)
    return [escher_tree(bytes(parts[key])) for key in order]


def arrows(path):
    if path.endswith(".xlsx"):
        from lxml import etree
        A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
        with zipfile.ZipFile(path) as z:
            for name in sorted(n for n in z.namelist() if n.startswith("xl/drawings/drawing")):
                for geom in etree.fromstring(z.read(name)).iter(A + "prstGeom"):
                    if not geom.get("prst").endswith("Arrow"):
                        continue
                    adj = dict((g.get("name"), g.get("fmla").split()[-1]) for g in geom.iter(A + "gd"))
                    print(geom.get("prst"), adj.get("adj1", "-"), adj.get("adj2", "-"))
        return

    def walk(tree):
        for rtype, instance, content in tree:
            if rtype == 0xF004:
                sp = [(i, c) for t, i, c in content if t == 0xF00A]
                opt = [c for t, _, c in content if t == 0xF00B]
                if sp and opt and sp[0][0] in (13, 14, 66, 67, 68, 69, 70, 93, 94):
                    values = dict((e[0], e[3]) for e in opt[0])
                    print(sp[0][0], values.get(327, "-"), values.get(328, "-"))
            elif isinstance(content, list) and rtype != 0xF00B:
                walk(content)

    for tree in drawing_trees(path):
        walk(tree)


def rules(path):

    def walk(tree, ids, found):
        for rtype, instance, content in tree:
            if rtype == 0xF00A:
                ids.add(struct.unpack_from("<I", content)[0])
            elif rtype == 0xF012:
                found.append(struct.unpack_from("<6I", content)[1:4])
            elif isinstance(content, list) and rtype != 0xF00B:
                walk(content, ids, found)

    for tree in drawing_trees(path):
        ids, found = set(), []
        walk(tree, ids, found)
        for rule in found:
            print(" ".join("-" if i == 0 else str(i) if i in ids else "missing" for i in rule))


def tertiary(path):

    def walk(tree):
        for rtype, instance, content in tree:
            if rtype == 0xF122:
                print(repr(opt_set(content, instance)))
            elif isinstance(content, list) and rtype != 0xF00B:
                walk(content)

    for tree in drawing_trees(path):
        walk(tree)


def txolinks(path):
    for rid, body in records(path):
        if rid != 0x1B6 or len(body) < 18:
            continue
        size = struct.unpack_from("<H", body, 16)[0]
        tokens = body[24:24 + struct.unpack_from("<H", body, 18)[0]] if size else b""
        if tokens[:1] in (b"\x24", b"\x44", b"\x64"):
            row, col = struct.unpack_from("<HH", tokens, 1)
            print("ref", row, col & 0x3FFF)
        else:
            print("none")


def txofonts(path):
    fonts = []
    items = list(records(path))
    for i, (rid, body) in enumerate(items):
        if rid == 0x31 and len(body) >= 16:
            cch, high = body[14], body[15] & 1
            name = body[16:16 + cch * (2 if high else 1)].decode("utf-16-le" if high else "latin-1")
            fonts.append(name + (" bold" if struct.unpack_from("<H", body, 6)[0] >= 700 else ""))
        elif rid == 0x1B6 and len(body) >= 14:
            cch, cb = struct.unpack_from("<HH", body, 10)
            text, j = "", i + 1
            while cch and len(text) < cch and j < len(items) and items[j][0] == 0x3C:
                piece = items[j][1]
                text += piece[1:].decode("utf-16-le" if piece[0] & 1 else "latin-1")
                j += 1
            runs = []
            if cb and j < len(items) and items[j][0] == 0x3C:
                data = items[j][1]
                for k in range(min(cb, len(data)) // 8):
                    ich, ifnt = struct.unpack_from("<HH", data, 8 * k)
                    # Font 4 is never written: the indexes after it are one higher.
                    index = ifnt - 1 if ifnt > 4 else ifnt
                    if ich < cch:
                        runs.append(fonts[index] if index < len(fonts) else "?")
            print(text, "|", ", ".join(runs))


own_books = set()


def link_names(path):
    """The sheet names, the first sheet of every EXTERNSHEET entry, and the defined names in file order."""
    sheets, xti, names = [], [], []
    own_books.clear()
    books = 0
    for rid, body in records(path):
        if rid == 0x1AE:
            # SUPBOOK: the workbook's own book has 0x0401 where a file name's length would stand
            if len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == 0x0401:
                own_books.add(books)
            books += 1
        elif rid == 0x85:
            cch, high = body[6], body[7]
            sheets.append(body[8:8 + cch * (2 if high else 1)].decode("utf-16-le" if high else "latin-1"))
        elif rid == 0x17:
            count = struct.unpack_from("<H", body, 0)[0]
            xti = [struct.unpack_from("<HHH", body, 2 + 6 * i) for i in range(count)]
        elif rid == 0x18:
            cch, high = body[3], body[14]
            names.append(body[15:15 + cch * (2 if high else 1)].decode("utf-16-le" if high else "latin-1"))
        elif rid == 0x0A and sheets:
            break
    return sheets, xti, names


def first_token(rgce, sheets, xti, names):
    if not rgce:
        return "none"
    def cell(row, col):
        col &= 0x3FFF
        letters = ""
        col += 1
        while col:
            col, r = divmod(col - 1, 26)
            letters = chr(65 + r) + letters
        return "%s%d" % (letters, row + 1)
    ptg = rgce[0]
    if ptg in (0x24, 0x44, 0x64):
        return cell(*struct.unpack_from("<HH", rgce, 1))
    if ptg in (0x3A, 0x5A, 0x7A):
        ixti, row, col = struct.unpack_from("<HHH", rgce, 1)
        sheet = xti[ixti][1] if ixti < len(xti) else -1
        return "%s!%s" % (sheets[sheet] if 0 <= sheet < len(sheets) else "#REF", cell(row, col))
    if ptg in (0x3B, 0x5B, 0x7B):
        ixti, top, bottom, left, right = struct.unpack_from("<HHHHH", rgce, 1)
        sheet = xti[ixti][1] if ixti < len(xti) else -1
        area = cell(top, left) if (top, left & 0x3FFF) == (bottom, right & 0x3FFF) else \
            cell(top, left) + ":" + cell(bottom, right)
        return "%s!%s" % (sheets[sheet] if 0 <= sheet < len(sheets) else "#REF", area)
    if ptg in (0x23, 0x43, 0x63):
        index = struct.unpack_from("<I", rgce, 1)[0]
        return names[index - 1] if 0 < index <= len(names) else "#NAME%d" % index
    if ptg in (0x39, 0x59, 0x79):
        # A name through an extern sheet entry: the workbook's own names when the entry's book is this one
        ixti, index = struct.unpack_from("<HH", rgce, 1)
        book = xti[ixti][0] if ixti < len(xti) else -1
        if book in own_books and 0 < index <= len(names):
            return "[0]!" + names[index - 1]
        return "extern name %d" % index
    return "other %02x" % ptg


def links(path):
    sheets, xti, names = link_names(path)
    stream = list(records(path))
    for n, (rid, body) in enumerate(stream):
        if rid == 0x5D:
            p = 0
            while p + 4 <= len(body):
                ft, cb = struct.unpack_from("<HH", body, p)
                if ft in (0x04, 0x0E, 0x13, 0x14) and cb >= 6 and p + 10 <= len(body):
                    # The size word is the ObjFmla's: cce, four unused bytes, the tokens
                    cce = struct.unpack_from("<H", body, p + 4)[0]
                    print("obj %02x" % ft, first_token(body[p + 10:p + 10 + cce], sheets, xti, names))
                if ft == 0 or ft == 0x13:
                    break
                p += 4 + cb
        elif rid == 0x1B6 and len(body) >= 18:
            size = struct.unpack_from("<H", body, 16)[0]
            cce = struct.unpack_from("<H", body, 18)[0] if size else 0
            token = first_token(body[24:24 + cce], sheets, xti, names) if size else "none"
            cch = struct.unpack_from("<H", body, 10)[0]
            text = ""
            if cch and n + 1 < len(stream) and stream[n + 1][0] == 0x3C:
                piece = stream[n + 1][1]
                text = piece[1:].decode("utf-16-le" if piece[0] & 1 else "latin-1")[:cch]
            print("txo", token, text)


def xspans(path):
    import xlrd
    sheet = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
    default = sheet.defcolwidth * 256 if sheet.defcolwidth is not None else sheet.standardwidth or 2304
    def width(col):
        info = sheet.colinfo_map.get(col)
        return 0 if info and info.hidden else info.width if info else default
    def x(col, dx):
        return sum(width(c) for c in range(col)) + dx / 1024.0 * width(col)
    with contextlib_quiet():
        parts, order = payloads(path)
    key = [k for k in order if k.endswith(" drawing")][0]
    def walk(tree):
        for rtype, _, content in tree:
            if rtype in (0xF003, 0xF004) and isinstance(content, list):
                anchor = [c for t, _, c in content if t == 0xF010]
                if anchor and len(anchor[0]) >= 18:
                    flags, col1, dx1, _, _, col2, dx2 = struct.unpack_from("<H6H", anchor[0])
                    print(flags, round(x(col1, dx1)), round(x(col2, dx2)))
                    continue
            if isinstance(content, list):
                walk(content)
    walk(escher_tree(bytes(parts[key])))


def arrowheads(path):
    import olefile
    if not olefile.isOleFile(path):
        from lxml import etree
        A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
        X = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
        with zipfile.ZipFile(path) as z:
            for name in sorted(n for n in z.namelist() if n.startswith("xl/drawings/drawing")):
                root = etree.fromstring(z.read(name))
                for shape in root.iter(X + "sp", X + "cxnSp"):
                    props = shape.find(".//" + X + "cNvPr")
                    ends = [shape.find(X + "spPr/" + A + "ln/" + A + end) for end in ("headEnd", "tailEnd")]
                    types = ["-" if e is None else e.get("type", "none") for e in ends]
                    print(props.get("name"), *("-" if t == "none" else t for t in types))
        return
    with contextlib_quiet():
        parts, order = payloads(path)
    def walk(tree):
        for rtype, _, content in tree:
            if rtype == 0xF00B:
                props = {e[0]: e[3] for e in content}
                if 896 in props:
                    name = bytes(props[896]).decode("utf-16-le").rstrip("\x00")
                    print(name, *(props.get(i, "-") for i in (464, 465)))
            elif isinstance(content, list):
                walk(content)
    for key in order:
        if key.endswith(" drawing"):
            walk(escher_tree(bytes(parts[key])))


def sp_summary(sp):
    A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
    X = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
    def attrs(e):
        return "" if e is None else " ".join("%s=%s" % (k, v) for k, v in sorted(e.attrib.items()))
    name = sp.find(X + "nvSpPr/" + X + "cNvPr")
    geom = sp.find(X + "spPr/" + A + "prstGeom")
    style = sp.find(X + "style")
    refs = []
    if style is not None:
        for ref in style:
            colour = ref[0] if len(ref) else None
            refs.append("%s %s %s" % (ref.tag.split("}")[1], ref.get("idx"),
                                      "" if colour is None else colour.get("val")))
    body = sp.find(X + "txBody/" + A + "bodyPr")
    text = "".join(t.text or "" for t in sp.iter(A + "t"))
    return "%s | %s | %s | %s | %s" % (name.get("name") if name is not None else "",
                                        geom.get("prst") if geom is not None else "",
                                        "; ".join(refs), attrs(body), text)


def drawingml(path):
    from lxml import etree
    X = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
    import olefile
    documents = []
    # Not zipfile.is_zipfile: an xls file holding packages looks like a zip from its end.
    if not olefile.isOleFile(path):
        with zipfile.ZipFile(path) as z:
            documents = [z.read(n) for n in z.namelist() if n.startswith("xl/drawings/drawing")]
    else:
        import contextlib, io
        with contextlib.redirect_stdout(io.StringIO()):
            parts, order = payloads(path)
        for key in order:
            for package in tertiary_packages(bytes(parts[key])):
                with zipfile.ZipFile(io.BytesIO(package)) as z:
                    documents += [z.read(n) for n in z.namelist() if n.endswith("shapexml.xml")]
    lines = []
    for document in documents:
        for sp in etree.fromstring(document).iter(X + "sp"):
            lines.append(sp_summary(sp))
    for line in sorted(lines):
        print(line)


def tertiary_packages(data, at=0, end=None):
    """The data of option 937 of every tertiary option table (0xF122) of an Office Art byte run."""
    end = len(data) if end is None else end
    out = []
    while at + 8 <= end:
        word, rtype, length = struct.unpack_from("<HHI", data, at)
        body_end = min(at + 8 + length, end)
        if word & 0xF == 0xF:
            out += tertiary_packages(data, at + 8, body_end)
        elif rtype == 0xF122:
            count = word >> 4
            entries = [struct.unpack_from("<HI", data, at + 8 + 6 * i) for i in range(count)]
            p = at + 8 + 6 * count
            for w, value in entries:
                if w & 0x8000:
                    if w & 0x3FFF == 937:
                        out.append(data[p:p + value])
                    p += value
        at = body_end
    return out


if __name__ == "__main__":
    {"payloads": payloads, "opts": opts, "notes": notes, "authors": authors, "compare": compare, "media": media,
     "pictures": pictures, "placed": placed, "shapeids": shapeids, "controls": controls,
     "lopictures": lopictures, "drawingml": drawingml, "arrows": arrows,
     "rules": rules, "tertiary": tertiary, "txolinks": txolinks, "txofonts": txofonts, "links": links, "xspans": xspans, "arrowheads": arrowheads}[sys.argv[1]](*sys.argv[2:])
