#!/usr/bin/python3
"""Checks workbooks this program saved from the public corpus against what other programs read.

    corpus_round_trip.py MANIFEST CORPUS WORK

MANIFEST lists one saved file a line: "ORIGINAL<TAB>SAVED". For each saved file:
- LibreOffice converts it to one CSV a sheet (text as shown), compared cell by cell with
  LibreOffice's CSV of the original in CORPUS/lo (cells empty in both are not counted);
- openpyxl (xlsx) or xlrd (xls) must open it;
- document properties, tab colours, hyperlink counts, comment counts (xlsx to xlsx) and
  defined names, as openpyxl and xlrd read them, must equal those of the original; so must, xlsx
  to xlsx, the counts of what a package holds beyond them (package_extras: recent colours,
  formulas that give a name its value, extension lists of comments parts, shown comment boxes,
  comment box colours, theme pictures).
Second readings: the stored CSVs of the originals were made by another run on another day. The
originals whose formulas call NOW, TODAY, RAND or RANDBETWEEN, and the originals of saved files
that differ, are converted once more in this run; a saved xlsx that differs is converted once
more with LibreOffice recalculating it on load (it recalculates some xls originals on load and no
xlsx by default). A cell agrees when a reading of the saved file equals a reading of the original,
or, for an xls original, shows the value the original stores where LibreOffice shows another (a
boolean it shows as 1 or 0, a macro function's result it cannot compute: holds_reading).
In a volatile file, a cell that still differs where the two readings of the original differ too
(a random number drawn anew, a clock that passed a minute) is left out of the figures and counted
on the file's "volatile" line, unless one side is empty or an error and the other is not: that is
a real difference and counts.
DDE links: LibreOffice reads no DDE reference from an xlsx formula (#NAME?, or Err:509 for an item
name in quotes), while it shows #N/A for the never-updated link of an xls; in a saved xlsx that
holds a DDE link, a cell that reads so where the original reads #N/A is left out and counted on
the file's "DDE" line.
Prints what differs and ends with one line "FIGURES key=value ..." that the test reads.
"""
import concurrent.futures
import csv
import io
import os
import re
import resource
import subprocess
import sys
import tempfile
import warnings

warnings.filterwarnings("ignore")
SOFFICE = "/usr/bin/soffice"
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"


def convert(files, outdir, profile):
    """LibreOffice's CSV of every sheet of each file, in batches; a batch that hangs is retried file by file."""
    os.makedirs(outdir, exist_ok=True)

    def run(batch, timeout):
        subprocess.run([SOFFICE, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", CSV_FILTER,
                        "--outdir", outdir] + batch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=timeout, env=dict(os.environ, HOME=profile))

    for start in range(0, len(files), 25):
        batch = files[start:start + 25]
        try:
            run(batch, 600)
        except subprocess.TimeoutExpired:
            for one in batch:
                try:
                    run([one], 120)
                except subprocess.TimeoutExpired:
                    print("  LibreOffice timed out on", os.path.basename(one))


def read_csv(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return list(csv.reader(f))


def sheet_csvs(folder, stem, stems=()):
    """Sheet name -> CSV path for the files LibreOffice wrote for stem. A CSV of another file
    whose stem begins with this one and a hyphen ("a-b" beside "a") is not this file's."""
    found = {}
    if not os.path.isdir(folder):
        return found
    longer = [other + "-" for other in stems if other.startswith(stem + "-")]
    for name in os.listdir(folder):
        if name.startswith(stem + "-") and name.endswith(".csv") and not any(name.startswith(o) for o in longer):
            found[name[len(stem) + 1:-4]] = os.path.join(folder, name)
    return found


def cell_at(table, r, c):
    return table[r][c] if r < len(table) and c < len(table[r]) else ""


def looks_failed(text):
    return text == "" or text.startswith("#") or text.startswith("Err:")


def compare_cells(reference, saved, fresh=None, recalculated=None, dde=False, volatile=False, stored=None):
    """Cells, agreeing cells, samples of differing cells, the volatile cells left out (with
    samples) and the number of DDE cells left out. fresh is LibreOffice's CSV of the original made
    in this run, recalculated its CSV of the saved file recalculated on load, dde whether the saved
    file links to a DDE source, volatile whether the original's formulas read the clock or draw
    random numbers, stored the original's own cell values (an xls) as xlrd reads them."""
    cells = agree = dde_cells = 0
    samples = []
    left_out = []
    tables = (reference, saved, fresh or [], recalculated or [])
    for r in range(max(len(t) for t in tables)):
        width = max(len(t[r]) if r < len(t) else 0 for t in tables)
        for c in range(width):
            x = cell_at(reference, r, c)
            originals = {x}
            if fresh is not None:
                originals.add(cell_at(fresh, r, c))
            y = cell_at(saved, r, c)
            readings = {y}
            if recalculated is not None:
                readings.add(cell_at(recalculated, r, c))
            if originals == {""} and readings == {""}:
                continue
            if dde and "#N/A" in originals and readings <= {"#NAME?", "Err:509"}:
                dde_cells += 1
                continue
            if originals & readings or (stored and holds_reading(stored, r, c, originals, readings)):
                cells += 1
                agree += 1
                continue
            if volatile and len(originals) > 1:
                # The original itself reads differently today: a clock or a random number.
                now = cell_at(fresh, r, c)
                if all(looks_failed(v) == looks_failed(now) for v in readings):
                    left_out.append("R%dC%d %r vs %r" % (r + 1, c + 1, y[:40], now[:40]))
                    continue
            cells += 1
            if len(samples) < 2:
                samples.append("R%dC%d %r vs %r" % (r + 1, c + 1, y[:40], x[:40]))
    return cells, agree, samples, left_out, dde_cells


def holds_reading(stored, r, c, originals, readings):
    """Whether the saved file shows the value the original xls stores in the cell, where
    LibreOffice's reading of the original does not show it: a boolean that it shows as 1 or 0
    (it gives a boolean of an xls no boolean format), or the cached result of a formula that
    calls a macro function it cannot run (#MACRO?)."""
    import xlrd
    sheet = stored
    if r >= sheet.nrows or c >= sheet.ncols:
        return False
    cell = sheet.cell(r, c)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return bool(originals & {"1", "0", "#MACRO?"}) and ("TRUE" if cell.value else "FALSE") in readings
    if "#MACRO?" in originals and cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value in readings
    return False


def stored_sheets(original):
    """Sheet name -> the xlrd sheet of an xls original, or {} when xlrd cannot read it."""
    if open_head(original) == b"PK":
        return {}
    try:
        import xlrd
        book = xlrd.open_workbook(file_contents=decrypted(original), logfile=open(os.devnull, "w"))
        return {sheet.name: sheet for sheet in book.sheets()}
    except Exception:
        return {}


# LibreOffice recalculating every xlsx it loads.
RECALCULATING_PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def open_head(path):
    try:
        with open(path, "rb") as f:
            return f.read(2)
    except OSError:
        return b""


def has_dde_link(path):
    """Whether a saved xlsx links to a DDE source. LibreOffice reads no DDE reference of an xlsx
    formula ("[1]!item" gives #NAME? whatever the link part holds, "[1]!'item'" Err:509), while
    it shows #N/A for the same never-updated link of an xls: such cells are left out and counted."""
    if open_head(path) != b"PK":
        return False
    import zipfile
    try:
        with zipfile.ZipFile(path) as z:
            return any(b"<ddeLink" in z.read(n) for n in z.namelist() if n.startswith("xl/externalLinks/")
                       and n.endswith(".xml"))
    except Exception:
        return False


VOLATILE_TEXT = re.compile(rb"(?<![A-Za-z0-9_.])(NOW|TODAY|RAND|RANDBETWEEN)\(")
# The function numbers of NOW (74), TODAY (221) and RAND (63) in an xls function token of any
# class; RANDBETWEEN is an add-in function stored by its name.
VOLATILE_TOKENS = [bytes([kind, number, 0]) for kind in (0x21, 0x41, 0x61) for number in (74, 221, 63)]


def is_volatile(path):
    """Whether the workbook's formulas may call a volatile function. A false alarm only costs
    one more conversion."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data.startswith(b"PK"):
            import zipfile
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                return any(VOLATILE_TEXT.search(z.read(n)) for n in z.namelist()
                           if n.endswith(".xml") and "/worksheets/" in n)
        return b"RANDBETWEEN" in data or any(token in data for token in VOLATILE_TOKENS)
    except Exception:
        return False


PROPS = ("title", "subject", "creator", "keywords", "description", "lastModifiedBy", "category")
OLE_PROPS = {"title": "title", "subject": "subject", "creator": "author", "keywords": "keywords",
             "description": "comments", "lastModifiedBy": "last_saved_by", "category": "category"}


QUOTED_WIDE_SHEET = re.compile(r"'([^'\s!]*[^\x00-\x7f][^'\s!]*)'!")


def norm_name_value(text):
    """A defined name's formula text, without its "=". A sheet name with characters beyond
    ASCII and no space, quote or "!" stands without quotes: one writer quotes such a name
    and another leaves it bare, and both read the same."""
    text = (text or "").strip()
    text = text[1:] if text.startswith("=") else text
    return QUOTED_WIDE_SHEET.sub(r"\1!", text)


def original_sheets(path):
    """The sheet names of an xlsx workbook, or None."""
    try:
        with open(path, "rb") as f:
            if f.read(2) == b"PK":
                import zipfile
                from lxml import etree
                with zipfile.ZipFile(path) as z:
                    rels = etree.fromstring(z.read("_rels/.rels"))
                    part = next(r.get("Target") for r in rels if r.get("Type", "").endswith("/officeDocument"))
                    root = etree.fromstring(z.read(part.lstrip("/")))
                return {sh.get("name") for sh in root.iter() if isinstance(sh.tag, str) and sh.tag.endswith("}sheet")}
        return xls_sheets(path)
    except Exception:
        return None


def xls_sheets(path):
    """The sheet names an xls workbook's BOUNDSHEET records give (xlrd leaves out sheets
    LibreOffice shows), or None. The corpus holds some names as xls and as xlsx, and
    LibreOffice's CSVs of both share the stem: a sheet only the xlsx has is not the xls's."""
    import olefile
    import struct
    ole = olefile.OleFileIO(path)
    stream = next((s for s in ("Workbook", "Book") if ole.exists(s)), None)
    if stream is None:
        return None
    data = ole.openstream(stream).read()
    names, at = set(), 0
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body = data[at + 4:at + 4 + size]
        if kind == 0x002F:
            return None  # encrypted: the names may be too
        if kind == 0x0085 and len(body) >= 8:
            count, flags = body[6], body[7]
            if stream == "Workbook":
                names.add(body[8:8 + 2 * count].decode("utf-16-le") if flags & 1 else body[8:8 + count].decode("latin-1"))
            else:
                names.add(body[7:7 + count].decode("cp1252", "replace"))
        if kind == 0x000A and names:
            break  # the end of the globals
        at += 4 + size
    return names or None


def core_has_creator(path):
    import zipfile
    with zipfile.ZipFile(path) as z:
        try:
            return b"creator" in z.read("docProps/core.xml")
        except KeyError:
            return False


CORE_NAMESPACES = {"title": "http://purl.org/dc/elements/1.1/", "subject": "http://purl.org/dc/elements/1.1/",
                   "creator": "http://purl.org/dc/elements/1.1/", "description": "http://purl.org/dc/elements/1.1/",
                   "keywords": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
                   "lastModifiedBy": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
                   "category": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"}


def core_props_elsewhere(path):
    """The core properties of a package whose core part is not docProps/core.xml (a package
    writer's "/package/services/metadata/core-properties/NAME.psmdcp"), read from the part its
    package relationship names; None when the part is docProps/core.xml or there is none.
    openpyxl looks for the core part at docProps/core.xml alone and reads no property of such a
    package, while LibreOffice and this program follow the relationship."""
    import zipfile
    from lxml import etree
    with zipfile.ZipFile(path) as z:
        rels = etree.fromstring(z.read("_rels/.rels"))
        target = next((r.get("Target") for r in rels if r.get("Type", "").endswith("/metadata/core-properties")), None)
        if target is None:
            return None
        target = target.lstrip("/")
        if target == "docProps/core.xml" or target not in z.namelist():
            return None
        root = etree.fromstring(z.read(target))
    props = {}
    for key, ns in CORE_NAMESPACES.items():
        element = root.find("{%s}%s" % (ns, key))
        props[key] = element.text or "" if element is not None else ""
    return props


def read_links_without_file():
    """openpyxl takes every external link part for a link to another workbook and its first
    relationship for the workbook's path: a DDE or OLE link part, which names no file (its
    relationships part is empty), stops it reading the package. Such a part is read here as a
    link without a file; a book link without its relationship still fails."""
    import openpyxl.reader.workbook as reader
    from openpyxl.workbook.external_link.external import ExternalLink
    from openpyxl.xml.functions import fromstring
    if getattr(reader.read_external_link, "keeps_links_without_file", False):
        return
    original = reader.read_external_link

    def read(archive, part):
        try:
            return original(archive, part)
        except (IndexError, KeyError):
            link = ExternalLink.from_tree(fromstring(archive.read(part)))
            if link.externalBook is not None:
                raise
            return link
    read.keeps_links_without_file = True
    reader.read_external_link = read


def facts_xlsx(path):
    """Properties, tab colours, hyperlink counts and defined names as openpyxl reads them."""
    import openpyxl
    read_links_without_file()
    wb = openpyxl.load_workbook(path)
    props = {k: (getattr(wb.properties, k) or "") for k in PROPS}
    # openpyxl names itself the creator of a package whose core part names none.
    if props["creator"] == "openpyxl" and not core_has_creator(path):
        props["creator"] = ""
    props = core_props_elsewhere(path) or props
    tabs, links, comments = {}, {}, {}
    hyperlink_counts = {name: xml.count(b"<hyperlink ") for name, xml in sheet_parts(path).items()}
    for ws in wb.worksheets:
        colour = ws.sheet_properties.tabColor
        tabs[ws.title] = (colour.rgb if colour is not None and colour.type == "rgb" else
                          ("theme%s" % colour.theme if colour is not None and colour.type == "theme" else
                           ("indexed%s" % colour.indexed if colour is not None else "")))
        # openpyxl hangs a loaded hyperlink on its cells and leaves the sheet's own list empty:
        # the links are counted in the sheet's part.
        links[ws.title] = hyperlink_counts.get(ws.title, 0)
        comments[ws.title] = sum(1 for row in ws.iter_rows() for c in row if c.comment is not None)
    return props, tabs, links, workbook_names(path), comments, package_extras(path)


def package_extras(path):
    """Counts, over the whole package, of what a save must keep that openpyxl does not read: the
    recent colours of the styles, the formulas flagged as giving a name its value ("bx"), the
    extension lists of comments parts, the comment boxes shown and their fill and line colours, and
    the pictures of theme parts whose relationship leads to a part."""
    import posixpath
    import zipfile
    from lxml import etree
    extras = dict.fromkeys(("recent_colours", "bx", "comment_ext", "shown_notes", "note_colours",
                            "theme_pictures"), 0)
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        for name in sorted(names):
            if not name.startswith("xl/") or name.endswith(".rels"):
                continue
            data = z.read(name)
            if name.endswith("styles.xml"):
                for block in re.findall(rb"<(?:\w+:)?mruColors\b.*?</(?:\w+:)?mruColors>", data, re.S):
                    extras["recent_colours"] += len(re.findall(rb"<(?:\w+:)?color\b", block))
            elif name.startswith("xl/worksheets/"):
                extras["bx"] += len(re.findall(rb"<(?:\w+:)?f\b[^>]*\sbx=\"(?:1|true)\"", data))
            elif re.match(r"xl/comments[^/]*\.xml$|xl/comments/", name):
                extras["comment_ext"] += len(re.findall(rb"<(?:\w+:)?extLst\b", data))
            elif name.endswith(".vml"):
                for shape in re.finditer(rb"<((?:\w+:)?)shape\b(.*?)</\1shape>", data, re.S):
                    body = shape.group(2)
                    if b'ObjectType="Note"' not in body:
                        continue
                    head = body.split(b">", 1)[0]
                    # Attributes in either quote (Excel writes style in single ones).
                    style = re.search(rb'style=(["\'])(.*?)\1', head, re.S)
                    if style and b"visibility:hidden" not in re.sub(rb"\s", b"", style.group(2)):
                        extras["shown_notes"] += 1
                    # Colours other than the tooltip colour (system colour 80, by name or as its RGB
                    # with the index), which a box without one takes.
                    colours = [m[1] for m in re.findall(rb'(?:fillcolor|strokecolor)=(["\'])(.*?)\1', head)]
                    extras["note_colours"] += sum(1 for c in colours if c.strip().lower() not in (
                        b"#ffffe1", b"infobackground [80]", b"") and not c.strip().endswith(b"[80]"))
            elif name.startswith("xl/theme/") and name.endswith(".xml"):
                rels_name = posixpath.join(posixpath.dirname(name), "_rels", posixpath.basename(name) + ".rels")
                targets = {}
                if rels_name in names:
                    for r in etree.fromstring(z.read(rels_name)):
                        targets[r.get("Id")] = posixpath.normpath(
                            posixpath.join(posixpath.dirname(name), r.get("Target") or ""))
                for rid in re.findall(rb'r:embed="([^"]*)"', data):
                    if targets.get(rid.decode()) in names:
                        extras["theme_pictures"] += 1
    return extras


def workbook_names(path):
    """Defined names as the workbook part holds them (openpyxl moves print areas, print titles and
    filter ranges out of its name list): name without "_xlnm.", scope sheet, formula text."""
    import posixpath
    import zipfile
    from lxml import etree
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    with zipfile.ZipFile(path) as z:
        rels = etree.fromstring(z.read("_rels/.rels"))
        part = next(r.get("Target") for r in rels if r.get("Type", "").endswith("/officeDocument"))
        part = part.lstrip("/")
        root = etree.fromstring(z.read(part))
    sheets = [sh.get("name") for sh in root.iter("{%s}sheet" % main)]
    names = set()
    for dn in root.iter("{%s}definedName" % main):
        name = dn.get("name", "")
        if name.startswith("_xlnm."):
            name = name[6:]
        local = dn.get("localSheetId")
        scope = sheets[int(local)] if local is not None and local.isdigit() and int(local) < len(sheets) else ""
        names.add((name, scope, norm_name_value(dn.text)))
    return names


def decrypted(path):
    """The bytes of an xls file; one encrypted with the password that a workbook with a protected
    structure and no open password gets is decrypted first, as other programs do on opening."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        import msoffcrypto
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        if office.is_encrypted():
            office.load_key(password="VelvetSweatshop")
            out = io.BytesIO()
            office.decrypt(out)
            return out.getvalue()
    except Exception:
        pass
    return data


def facts_xls(path):
    """Properties (olefile), hyperlink counts and defined names (xlrd); xlrd reads no tab colour."""
    import olefile
    import xlrd
    props = {}
    data = decrypted(path)
    ole = olefile.OleFileIO(io.BytesIO(data))
    meta = ole.get_metadata()
    # Texts of the summary information are in the property set's code page.
    codec = "cp%d" % meta.codepage if isinstance(meta.codepage, int) and meta.codepage not in (1200, 65001) else (
        "utf-8" if meta.codepage == 65001 else "cp1252")
    for key, attr in OLE_PROPS.items():
        value = getattr(meta, attr, None)
        if isinstance(value, bytes):
            try:
                value = value.decode(codec, "replace")
            except LookupError:
                value = value.decode("cp1252", "replace")
        props[key] = (value or "").rstrip("\x00") if isinstance(value, str) or value is None else str(value)
    ole.close()
    book = xlrd.open_workbook(file_contents=data, formatting_info=False, on_demand=False,
                              logfile=open(os.devnull, "w"))
    links = {sheet.name: len(sheet.hyperlink_list) for sheet in book.sheets()}
    names = set()
    for n in book.name_obj_list:
        # An xlsx holds no name without a formula, nor an add-in function's name: what is lost
        # there is not counted against a save as xlsx (compare_facts).
        if not n.raw_formula or (n.macro and n.func):
            names.add((n.name, "", "xls-only"))
            continue
        scope = book.sheet_names()[n.scope] if 0 <= n.scope < book.nsheets else ""
        names.add((n.name, scope))
    return props, None, links, names, None, None


def facts(path):
    with open(path, "rb") as f:
        head = f.read(4)
    return facts_xlsx(path) if head.startswith(b"PK") else facts_xls(path)


def compare_facts(original, saved):
    """Differences between two fact tuples, read with the readers each file's format needs."""
    diffs = []
    po, to, lo, no, co, eo = original
    ps, ts, ls, ns, cs, es = saved
    for key in PROPS:
        if (po.get(key) or "") != (ps.get(key) or ""):
            diffs.append("property %s %r vs %r" % (key, ps.get(key), po.get(key)))
    if to is not None and ts is not None and to != ts:
        diffs.append("tab colours %s vs %s" % (ts, to))
    if lo != ls:
        diffs.append("hyperlinks %s vs %s" % (ls, lo))
    if co is not None and cs is not None and co != cs:
        diffs.append("comments %s vs %s" % (cs, co))
    if eo is not None and es is not None and eo != es:
        diffs.append("package extras %s vs %s" % (
            {k: v for k, v in es.items() if eo.get(k) != v}, {k: v for k, v in eo.items() if es.get(k) != v}))
    # Names: xlrd gives no formula text, so compare what both readers give.
    if to is None and ts is not None:  # an xls saved as xlsx
        no = {n for n in no if n[2:] != ("xls-only",)}
    short_o = {n[:2] for n in no}
    short_s = {n[:2] for n in ns}
    if short_o != short_s:
        diffs.append("names missing %s, extra %s" % (sorted(short_o - short_s)[:3], sorted(short_s - short_o)[:3]))
    elif to is not None and ts is not None and no != ns:
        diffs.append("name formulas %s vs %s" % (sorted(ns - no)[:2], sorted(no - ns)[:2]))
    return diffs


REL_NAMESPACES = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                  "http://purl.oclc.org/ooxml/officeDocument/relationships"}


def check_package(path):
    """Every XML part of a saved package parses with its prefixes declared, and every internal
    relationship points at a part that is there."""
    import posixpath
    import zipfile
    from lxml import etree
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        for name in names:
            if not (name.endswith(".xml") or name.endswith(".rels") or name.endswith(".vml")):
                continue
            data = z.read(name)
            if name.endswith(".vml"):
                continue  # legacy VML is not XML that other readers parse strictly
            try:
                root = etree.fromstring(data)
            except etree.XMLSyntaxError as e:
                raise ValueError("%s: %s" % (name, e))
            if not name.endswith(".rels"):
                # Every relationship id a part uses is in the part's relationships.
                used = set()
                for element in root.iter():
                    if not isinstance(element.tag, str):
                        continue
                    for key, value in element.attrib.items():
                        if key.startswith("{") and key[1:key.index("}")] in REL_NAMESPACES:
                            used.add(value)
                if used:
                    rels = posixpath.join(posixpath.dirname(name), "_rels", posixpath.basename(name) + ".rels")
                    ids = set()
                    if rels in names:
                        ids = {rel.get("Id") for rel in etree.fromstring(z.read(rels))}
                    if used - ids:
                        raise ValueError("%s: relationship ids %s not in %s" % (name, sorted(used - ids)[:3], rels))
            if name.endswith(".rels"):
                folder = posixpath.dirname(posixpath.dirname(name))
                for rel in root:
                    if rel.get("TargetMode") == "External":
                        continue
                    target = rel.get("Target", "")
                    # A hyperlink to a place in the workbook ("#Sheet!A1") names no part.
                    if target.startswith("#"):
                        continue
                    full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                        posixpath.join(folder, target))
                    if full not in names:
                        raise ValueError("%s: relationship to missing part %s" % (name, full))


def limit_memory():
    # A saved file that makes a reader allocate without bound is reported as unreadable
    # rather than taking the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))


def check_facts(pair):
    original, saved = pair
    try:
        with open(saved, "rb") as f:
            if f.read(2) == b"PK":
                check_package(saved)
    except Exception as e:  # every saved part is well formed and every relationship leads somewhere
        return original, saved, "open", ["not read: %s" % (str(e) or type(e).__name__)[:120]]
    try:
        f_saved = facts(saved)
    except Exception as e:  # the saved file must open in the outside reader
        try:
            facts(original)
        except Exception:
            return original, saved, "ok", []  # the original itself is beyond the reader
        return original, saved, "open", ["not read: %s" % (str(e) or type(e).__name__)[:120]]
    try:
        f_original = facts(original)
    except Exception:
        return original, saved, "ok", []  # the original itself is beyond the reader
    f_original = with_unread_sheets(original, f_original, f_saved)
    return original, saved, "ok", compare_facts(f_original, f_saved)


def with_unread_sheets(original, f_original, f_saved):
    """The original's facts with the sheets its workbook lists that the reader left out, as
    empty sheets: xlrd reads no macro sheet of an xls, openpyxl drops an xlsx sheet whose
    relationship id leads to no part (LibreOffice shows both, and so does a saved file)."""
    listed = original_sheets(original) or set()
    tabs, links = dict(f_original[1] or {}), dict(f_original[2])
    comments = dict(f_original[4] or {})
    for sheet in f_saved[2]:
        if sheet in listed and sheet not in links:
            links[sheet] = 0
            tabs[sheet] = ""
            comments[sheet] = 0
    return (f_original[0], tabs if f_original[1] is not None else None, links, f_original[3],
            comments if f_original[4] is not None else None, f_original[5])


def sheet_parts(path):
    """Sheet name -> the XML of its part, for the sheets of an xlsx workbook."""
    import posixpath
    import zipfile
    from lxml import etree
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    with zipfile.ZipFile(path) as z:
        rels = etree.fromstring(z.read("_rels/.rels"))
        part = next(r.get("Target") for r in rels if r.get("Type", "").endswith("/officeDocument")).lstrip("/")
        root = etree.fromstring(z.read(part))
        book_rels = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
        targets = {r.get("Id"): r.get("Target") for r in etree.fromstring(z.read(book_rels))}
        found = {}
        for sheet in root.iter("{%s}sheet" % main):
            target = targets.get(sheet.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"))
            if not target:
                continue
            name = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                posixpath.join(posixpath.dirname(part), target))
            if name in z.namelist():
                found[sheet.get("name")] = z.read(name)
    return found


def main():
    manifest, corpus, work = sys.argv[1:4]
    pairs = []
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                pairs.append(tuple(line.split("\t")))
    lo_dir = os.path.join(corpus, "lo")
    stems = {os.path.splitext(name)[0] for name in os.listdir(os.path.join(corpus, "files"))}

    # LibreOffice over the saved files, three profiles side by side.
    by_folder = {}
    for original, saved in pairs:
        by_folder.setdefault(os.path.dirname(saved), []).append(saved)
    jobs = []
    for folder, files in by_folder.items():
        for part in range(3):
            chunk = files[part::3]
            if chunk:
                jobs.append((chunk, os.path.join(folder, "csv"),
                             tempfile.mkdtemp(prefix="lo-profile-", dir=work)))
    # The originals with volatile formulas, converted once more today beside the saved files.
    volatile = {original for original, _ in pairs if is_volatile(original)}
    fresh_dir = os.path.join(work, "fresh-csv")

    def fresh_folder(original):
        # One folder an extension: the corpus may hold one name as xls and as xlsx.
        return os.path.join(fresh_dir, os.path.splitext(original)[1].lower()[1:])

    def fresh_jobs(originals):
        by_ext = {}
        for original in originals:
            by_ext.setdefault(fresh_folder(original), []).append(original)
        return [(files, folder, tempfile.mkdtemp(prefix="lo-profile-", dir=work)) for folder, files in by_ext.items()]

    converted = set(volatile)
    jobs += fresh_jobs(sorted(volatile))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        list(pool.map(lambda job: convert(*job), jobs))

    def compare(original, saved, recalculated_dir=None):
        """Cells, agreeing cells, samples and volatile cells left out for one saved file, or None
        when the corpus holds no CSV of the original."""
        stem = os.path.splitext(os.path.basename(original))[0]
        reference = sheet_csvs(lo_dir, stem, stems)
        if not reference:
            return None
        # A reference CSV of a sheet the original does not hold is not the original's.
        held = original_sheets(original)
        if held is not None and len(reference) > len(held):
            reference = {sheet: path for sheet, path in reference.items() if sheet in held}
        saved_stem = os.path.splitext(os.path.basename(saved))[0]
        got = sheet_csvs(os.path.join(os.path.dirname(saved), "csv"), saved_stem)
        again = sheet_csvs(recalculated_dir, saved_stem) if recalculated_dir else {}
        # An Excel 2-4 worksheet carries no sheet name: each program names its one sheet its own way.
        if held is None and len(reference) == 1 and len(got) == 1 and next(iter(reference)) not in got:
            got = {next(iter(reference)): next(iter(got.values()))}
            again = {next(iter(reference)): next(iter(again.values()))} if len(again) == 1 else {}
        fresh = sheet_csvs(fresh_folder(original), stem, stems) if original in converted else {}
        dde = has_dde_link(saved)
        stored = stored_sheets(original) if recalculated_dir else {}
        cells = agree = 0
        samples = []
        left_out = []
        dde_cells = 0
        for sheet, path in reference.items():
            ref = read_csv(path)
            out = read_csv(got[sheet]) if sheet in got else []
            c, a, s, v, d = compare_cells(ref, out, read_csv(fresh[sheet]) if sheet in fresh else None,
                                          read_csv(again[sheet]) if sheet in again else None, dde,
                                          original in volatile, stored.get(sheet))
            if v:
                left_out.append("%s: %d (%s)" % (sheet, len(v), "; ".join(v[:2])))
            dde_cells += d
            cells += c
            agree += a
            if s and len(samples) < 2:
                samples.append(sheet + ": " + "; ".join(s))
            if sheet not in got and c:
                samples.insert(0, "sheet %r missing" % sheet)
        return cells, agree, samples, left_out, dde_cells

    compared = {pair: compare(*pair) for pair in pairs}
    # A saved file that differs gets a second look: LibreOffice converts its original once more
    # (the stored CSVs were made by another run, and some of its readings, such as whether an xls
    # is recalculated on load, do not repeat), and converts a saved xlsx once more recalculating
    # it on load (LibreOffice recalculates some xls originals and no xlsx by default). A cell
    # agrees when a reading of the saved file equals a reading of the original.
    differing = [pair for pair, result in compared.items() if result and result[1] < result[0]]
    if differing:
        originals = sorted({original for original, _ in differing if original not in converted})
        converted.update(originals)
        jobs = fresh_jobs(originals)
        recalculated_dir = os.path.join(work, "recalculated-csv")
        saved_xlsx = [saved for _, saved in differing if open_head(saved) == b"PK"]
        if saved_xlsx:
            profile = tempfile.mkdtemp(prefix="lo-profile-", dir=work)
            os.makedirs(os.path.join(profile, "user"))
            with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
                f.write(RECALCULATING_PROFILE)
            jobs.append((saved_xlsx, recalculated_dir, profile))
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            list(pool.map(lambda job: convert(*job), jobs))
        for pair in differing:
            compared[pair] = compare(*pair, recalculated_dir=recalculated_dir)

    total_cells = total_agree = 0
    per_format = {}
    losing = []
    volatile_lines = []
    dde_lines = []
    for (original, saved), result in compared.items():
        if result is None:
            continue
        cells, agree, samples, left_out, dde_cells = result
        total_cells += cells
        total_agree += agree
        fmt = os.path.splitext(saved)[1]
        f = per_format.setdefault(fmt, [0, 0])
        f[0] += cells
        f[1] += agree
        if left_out:
            volatile_lines.append("%s as %s: %s" % (os.path.basename(original), fmt, " | ".join(left_out[:2])))
        if dde_cells:
            dde_lines.append("%s as %s: %d cells" % (os.path.basename(original), fmt, dde_cells))
        if agree < cells:
            losing.append((cells - agree, "%s as %s: %d of %d cells differ (%s)" %
                           (os.path.basename(original), fmt, cells - agree, cells, " | ".join(samples))))

    with concurrent.futures.ProcessPoolExecutor(3, initializer=limit_memory) as pool:
        results = list(pool.map(check_facts, pairs, chunksize=4))
    # A worker that read a very large file before may hold too much memory to read the next
    # one under the limit: an unreadable file is checked once more in a process of its own.
    for i, result in enumerate(results):
        if result[2] == "open":
            with concurrent.futures.ProcessPoolExecutor(1, initializer=limit_memory) as pool:
                results[i] = pool.submit(check_facts, pairs[i]).result()
    unread = [r for r in results if r[2] == "open"]
    differing = [r for r in results if r[2] == "ok" and r[3]]

    for _, line in sorted(losing, reverse=True):
        print("  cells:", line)
    for line in volatile_lines:
        print("  volatile cells left out:", line)
    for line in dde_lines:
        print("  DDE references left out:", line)
    for original, saved, _, diffs in unread:
        print("  unreadable: %s as %s: %s" % (os.path.basename(original), os.path.splitext(saved)[1], diffs[0]))
    for original, saved, _, diffs in differing:
        print("  facts: %s as %s: %s" % (os.path.basename(original), os.path.splitext(saved)[1],
                                         "; ".join(d[:200] for d in diffs[:3])))
    for fmt, (cells, agree) in sorted(per_format.items()):
        print("  saved as %s: %d of %d cells agree (%.3f%%)" % (fmt, agree, cells, 100.0 * agree / max(cells, 1)))
    print("FIGURES files=%d cells=%d agree=%d unreadable=%d facts_differ=%d" %
          (len(pairs), total_cells, total_agree, len(unread), len(differing)))


if __name__ == "__main__":
    main()
