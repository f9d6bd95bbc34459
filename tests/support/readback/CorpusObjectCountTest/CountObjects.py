# Run by tests/engine/api/CorpusObjectCountTest.cpp.
#   CountObjects.py MANIFEST
# MANIFEST: "ORIGINAL<TAB>SAVED<TAB>same|cross" a line. Counts, with readers of our own (lxml on the
# package, olefile on the records), what each original and each saved file holds: pictures (an xls's
# also as old-style OBJ and IMDATA pairs),
# shapes, comments, hyperlinks, conditional-format rules, validations, tables, defined names and
# document properties. Validations are counted as the distinct rules of a sheet (a save may join
# the ranges of equal rules into one). Prints "LOSS<TAB>ORIGINAL<TAB>SAVED<TAB>kind before->after ..." for every
# save that holds fewer of a kind than its original, "KEPT<TAB>..." for a loss the README
# names for a save into the other format (counted, not a failure), "KNOWN<TAB>..." for one of the
# losses listed below, and "COUNTED<TAB>n" at the end.
import concurrent.futures
import os
import posixpath
import re
import struct
import sys
import zipfile

KINDS = ("pictures", "shapes", "comments", "hyperlinks", "cf_rules", "validations", "tables", "names", "properties")

# The kinds counted alike in both formats: shapes (xlsx form controls live in VML, xls ones are
# objects like any shape) and document properties (the core part against the property sets) are
# compared within a format only.
CROSS_KINDS = ("pictures", "comments", "hyperlinks", "cf_rules", "validations", "tables", "names")

# What the README says a save into the other format leaves out, by direction.
CROSS_LEFT_OUT = {
    # Excel tables of an xls are not saved as xlsx tables (their cells are).
    ("xls", "xlsx"): {"tables"},
    # A conditional format naming a table of another sheet is left out of an xls, and so are
    # the tables of an xlsx (their cells are saved).
    ("xlsx", "xls"): {"cf_rules", "tables"},
}

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
XDR = ("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
       "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing")


VML_PICTURE = re.compile(rb"ClientData\s+ObjectType\s*=\s*[\"']Pict[\"']")


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def ns(tag):
    return tag[1:tag.index("}")] if isinstance(tag, str) and tag.startswith("{") else ""


def count_xlsx(path):
    from lxml import etree
    counts = dict.fromkeys(KINDS, 0)
    rules = set()
    parser = etree.XMLParser(huge_tree=True, resolve_entities=False)
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        for name in names:
            low = name.lower()
            folder = posixpath.dirname(low)
            if folder == "xl/drawings" and low.endswith(".vml"):
                # An embedded object or an ActiveX control shows through a picture shape of the
                # legacy drawing (an xls holds it as a picture object). The legacy drawing is not
                # always well-formed XML.
                counts["pictures"] += len(VML_PICTURE.findall(z.read(name)))
                continue
            if not low.endswith(".xml"):
                continue
            if folder not in ("xl/worksheets", "xl/drawings", "xl/tables", "docprops", "xl") and \
                    not low.startswith("xl/comments") and not folder.endswith("/xl"):
                continue
            try:
                root = etree.fromstring(z.read(name), parser)
            except etree.XMLSyntaxError:
                continue
            if folder == "xl/worksheets":
                for e in root.iter():
                    n = local(e.tag)
                    if n == "cfRule":
                        counts["cf_rules"] += 1
                    elif n == "dataValidation":
                        rules.add((name, tuple(sorted((k, v) for k, v in e.attrib.items() if k != "sqref")),
                                   tuple("".join(c.itertext()) for c in e)))
                    elif n == "hyperlink" and ns(e.tag) in (MAIN, STRICT_MAIN):
                        counts["hyperlinks"] += 1
            elif folder == "xl/drawings":
                for e in root.iter():
                    if ns(e.tag) not in XDR:
                        continue
                    n = local(e.tag)
                    if n == "pic":
                        counts["pictures"] += 1
                    elif n in ("sp", "cxnSp"):
                        counts["shapes"] += 1
            elif folder == "xl/tables":
                if local(root.tag) == "table":
                    counts["tables"] += 1
            elif low.startswith("xl/comments"):
                counts["comments"] += sum(1 for e in root.iter() if local(e.tag) == "comment")
            elif low == "xl/workbook.xml":
                counts["names"] += sum(1 for e in root.iter() if local(e.tag) == "definedName")
            elif low == "docprops/core.xml":
                counts["properties"] += sum(1 for e in root if (e.text or "").strip())
            elif low == "docprops/custom.xml":
                counts["properties"] += sum(1 for e in root if local(e.tag) == "property")
    counts["validations"] = len(rules)
    return counts


# Record ids of the workbook stream.
OBJ, NOTE, HLINK, CF, CF12, DV, NAME, FEAT11, FEAT12, FILEPASS, BOF, EOF, IMDATA = (
    0x5D, 0x1C, 0x1B8, 0x1B1, 0x87A, 0x1BE, 0x18, 0x872, 0x878, 0x2F, 0x809, 0x0A, 0x7F)
# OBJ kinds: 5 chart (not counted here), 8 picture, 0x19 comment (its NOTE counts).
OBJ_CHART, OBJ_PICTURE, OBJ_NOTE = 5, 8, 0x19

SUMMARY_PROPS = ("title", "subject", "author", "keywords", "comments", "template", "last_saved_by",
                 "revision_number", "category", "manager", "company")


def dv_rule(body):
    """A validation record without its cell ranges: the rule it sets."""
    at = 4
    try:
        for _ in range(4):  # prompt title, error title, prompt, error
            chars, wide = struct.unpack_from("<HB", body, at)
            at += 3 + chars * (2 if wide & 1 else 1)
        for _ in range(2):  # the two formulas
            at += 4 + struct.unpack_from("<H", body, at)[0]
    except struct.error:
        return body
    return body[:at]


def count_xls(path):
    import olefile
    counts = dict.fromkeys(KINDS, 0)
    ole = olefile.OleFileIO(path)
    stream = next((s for s in ("Workbook", "Book") if ole.exists(s)), None)
    if stream is None:
        return None
    data = ole.openstream(stream).read()
    at = 0
    depth = 0
    sheet = 0
    rules = set()
    # An old-style picture object (an OBJ of the Excel 5 form, which has no ftCmo subrecord) holds
    # its picture in the IMDATA record right after it.
    old_picture = False
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body = data[at + 4:at + 4 + size]
        at += 4 + size
        if kind == IMDATA and old_picture:
            counts["pictures"] += 1
        old_picture = (kind == OBJ and len(body) >= 6 and struct.unpack_from("<HH", body, 0) != (0x15, 0x12)
                       and struct.unpack_from("<H", body, 4)[0] == OBJ_PICTURE)
        if kind == FILEPASS:
            return None  # encrypted: the records after it cannot be read here
        if kind == BOF:
            depth += 1
            sheet += 1
            chart = len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == 0x20
            if chart:  # a chart's substream: its objects are the chart's own
                skip = 1
                while at + 4 <= len(data) and skip:
                    k, s = struct.unpack_from("<HH", data, at)
                    at += 4 + s
                    skip += (k == BOF) - (k == EOF)
                depth -= 1
            continue
        if kind == EOF:
            depth -= 1
        elif kind == OBJ and len(body) >= 6 and struct.unpack_from("<HH", body, 0) == (0x15, 0x12):
            ot = struct.unpack_from("<H", body, 4)[0]
            if ot == OBJ_PICTURE:
                counts["pictures"] += 1
            elif ot not in (OBJ_CHART, OBJ_NOTE):
                counts["shapes"] += 1
        elif kind == NOTE:
            counts["comments"] += 1
        elif kind == HLINK:
            counts["hyperlinks"] += 1
        elif kind in (CF, CF12):
            counts["cf_rules"] += 1
        elif kind == DV:
            rules.add((sheet, dv_rule(body)))
        elif kind == NAME and len(body) >= 6:
            # A name without a formula (a macro's, or one left empty) and an add-in function's
            # name (the function and macro bits: how an xls calls functions newer than the
            # format) are no defined names of an xlsx, which writes such calls inline.
            flags, formula = struct.unpack_from("<H", body, 0)[0], struct.unpack_from("<H", body, 4)[0]
            if formula and flags & 0x0A != 0x0A:
                counts["names"] += 1
        elif kind in (FEAT11, FEAT12):
            counts["tables"] += 1
    counts["validations"] = len(rules)
    meta = ole.get_metadata()
    for attr in SUMMARY_PROPS:
        value = getattr(meta, attr, None)
        if value not in (None, b"", "", 0):
            counts["properties"] += 1
    return counts


# Losses this check found when it was made, each reported to the project's lead for a fix: printed
# on every run ("KNOWN"), not failed, so that any other loss fails. Take an entry out with its fix.
# (original, extension of the save, kind).
KNOWN = {
    # A linked picture (its image kept in another file) of an xls is not written to an xlsx.
    ("poi__external_image.xls", "xlsx", "pictures"),
    # A list validation whose source lies on another sheet is written to an xls with #N/A as its
    # formula (the README says so; an xls validation cannot name another sheet), so the five
    # rules become one. Listed by file so that any other validation lost in an xls still fails.
    ("poi__56644.xlsx", "xls", "validations"),
}


def count(path):
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"PK"):
        return count_xlsx(path)
    if head == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        import olefile
        if olefile.OleFileIO(path).exists("EncryptedPackage"):
            return None  # an encrypted package
        return count_xls(path)
    return None


def kind_of(path):
    ext = os.path.splitext(path)[1].lower()
    return "xls" if ext == ".xls" else "xlsx"


def compare(line):
    original, saved, mode = line
    try:
        before = count(original)
    except Exception:
        before = None
    if before is None:
        return None  # beyond these readers
    try:
        after = count(saved)
    except Exception as e:
        return ("LOSS", original, saved, "saved file not read: %s" % (str(e) or type(e).__name__)[:100])
    if after is None:
        return ("LOSS", original, saved, "saved file not read")
    lost = [k for k in (KINDS if mode == "same" else CROSS_KINDS) if after[k] < before[k]]
    if not lost:
        return None
    text = " ".join("%s %d->%d" % (k, before[k], after[k]) for k in lost)
    allowed = CROSS_LEFT_OUT.get((kind_of(original), kind_of(saved)), set()) if mode == "cross" else set()
    if all(k in allowed for k in lost):
        return ("KEPT", original, saved, text)
    ext = os.path.splitext(saved)[1].lower()[1:]
    if all(k in allowed or (os.path.basename(original), ext, k) in KNOWN for k in lost):
        return ("KNOWN", original, saved, text)
    return ("LOSS", original, saved, text)


def main():
    lines = [tuple(l.split("\t")) for l in open(sys.argv[1], encoding="utf-8").read().split("\n") if l]
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        results = list(pool.map(compare, lines, chunksize=8))
    for r in results:
        if r:
            print("\t".join(r))
    print("COUNTED\t%d" % len(lines))


if __name__ == "__main__":
    main()
