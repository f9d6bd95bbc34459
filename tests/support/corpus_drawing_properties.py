#!/usr/bin/python3
"""Checks that xlsx saves keep the shape properties of the drawing objects of their originals.

    corpus_drawing_properties.py MANIFEST

MANIFEST lists one pair a line: "ORIGINAL<TAB>SAVED", both xlsx packages. For each sheet (in workbook
order) the objects of its drawing part are taken in document order, group members after their group,
and matched by kind (sp, pic, cxnSp, grpSp) and name, the n-th of a kind and name with the n-th. Of
each matched shape or picture the children of xdr:spPr (xdr:grpSpPr for a group) and of a picture's
xdr:blipFill must equal the original's, as lxml reads them:
- relationship ids are left out: a picture's r:embed or r:link stands for the bytes of the part it
  names (a link for its target), so the same picture under another id is equal;
- the children of an extension list may come in any order, and so may an element's attributes (a blip's
  effects must come in the order read); an empty a:srcRect (nothing cropped) is as good as none;
- a colour's hexadecimal digits may be in either case, and a number written as "0.50" equals "0.5".
An object of the original that the save does not hold is "missing". The hidden shapes that stand for
the legacy drawing's controls and OLE objects (a cNvPr naming a legacy shape) are counted apart as
"standin": their spPr only holds a place, which the original may give as zeros. Prints a line per
difference: "<original> sheet <n> <kind> <name>: <what>", where what is the first element path that
differs with both forms; ends with one line "FIGURES files=N objects=M missing=K differ=D standin=S".
"""
import hashlib
import posixpath
import sys
import zipfile
from collections import defaultdict

from lxml import etree

XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
R_NAMESPACES = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                "http://purl.oclc.org/ooxml/officeDocument/relationships")
KINDS = ("sp", "pic", "cxnSp", "grpSp", "graphicFrame")
HEX = "0123456789abcdefABCDEF"


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def rels_of(package, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    targets = {}
    if path not in package.namelist():
        return targets
    for rel in etree.fromstring(package.read(path)).iter("{%s}Relationship" % PKG):
        target = rel.get("Target", "")
        if rel.get("TargetMode") != "External":
            target = posixpath.normpath(posixpath.join(folder, target)).lstrip("/") if not target.startswith("/") \
                else target.lstrip("/")
        targets[rel.get("Id")] = (rel.get("Type", "").rsplit("/", 1)[-1], target, rel.get("TargetMode") == "External")
    return targets


def sheet_drawings(package):
    """The drawing part of each sheet in workbook order (None for a sheet without one)."""
    book_rels = rels_of(package, "xl/workbook.xml")
    book = etree.fromstring(package.read("xl/workbook.xml"))
    drawings = []
    for sheet in book.iter("{%s}sheet" % MAIN, "{%s}sheet" % STRICT_MAIN):
        rid = next((v for k, v in sheet.attrib.items() if local(k) == "id" and k.startswith("{")), None)
        part = book_rels.get(rid, (None, None, False))[1]
        found = None
        if part and part in package.namelist():
            for kind, target, external in rels_of(package, part).values():
                if kind == "drawing" and not external:
                    found = target
        drawings.append(found)
    return drawings


def number_text(text):
    try:
        value = float(text)
    except ValueError:
        return text
    return repr(value) if any(c in text for c in ".eE") else text


def canonical(element, package, rels):
    """The element as a comparable tuple: tag, attributes, text and children."""
    attributes = []
    for key, value in element.attrib.items():
        if key.startswith("{") and key[1:].split("}")[0] in R_NAMESPACES:
            kind, target, external = rels.get(value, ("?", value, True))
            if external or target not in package.namelist():
                value = "link:" + target
            else:
                value = "part:" + hashlib.sha1(package.read(target)).hexdigest()
        elif local(element.tag) in ("srgbClr", "sysClr") and all(c in HEX for c in value):
            value = value.upper()
        else:
            value = number_text(value)
        attributes.append((key, value))
    children = [canonical(child, package, rels) for child in element
                if isinstance(child.tag, str) and not (local(child.tag) == "srcRect" and not child.attrib)]
    if local(element.tag) == "extLst":
        children.sort()
    text = (element.text or "").strip()
    return (element.tag, tuple(sorted(attributes)), text, tuple(children))


def objects(package, part):
    """The objects of a drawing part in order, group members after their group: (kind, name, element)."""
    root = etree.fromstring(package.read(part))
    found = []

    def walk(element):
        for child in element:
            kind = local(child.tag)
            if kind in KINDS and child.tag.startswith("{%s}" % XDR):
                pr = child.find(".//{%s}cNvPr" % XDR)
                found.append((kind, pr.get("name", "") if pr is not None else "", child))
                if kind == "grpSp":
                    walk(child)
            elif kind in ("twoCellAnchor", "oneCellAnchor", "absoluteAnchor"):
                walk(child)
            elif kind == "AlternateContent" or kind == "Choice":
                walk(child)

    walk(root)
    return found


def properties(element):
    """The elements whose children are compared: spPr (grpSpPr) and a picture's blipFill."""
    kind = local(element.tag)
    parts = []
    for name in ("grpSpPr",) if kind == "grpSp" else ("spPr", "blipFill") if kind == "pic" else ("spPr",):
        found = element.find("{%s}%s" % (XDR, name))
        parts.append((name, found))
    return parts


def first_difference(a, b, path):
    if a[0] != b[0]:
        return path + ": %s against %s" % (local(a[0]), local(b[0]))
    path = path + "/" + local(a[0])
    if a[1] != b[1] or a[2] != b[2]:
        return path + ": %s against %s" % (dict(a[1]) or a[2], dict(b[1]) or b[2])
    for x, y in zip(a[3], b[3]):
        if x != y:
            return first_difference(x, y, path)
    if len(a[3]) != len(b[3]):
        extra = [local(c[0]) for c in (a[3][len(b[3]):] or b[3][len(a[3]):])]
        return path + ": %d children against %d (%s)" % (len(a[3]), len(b[3]), " ".join(extra))
    return None


def compare(original, saved, counts):
    with zipfile.ZipFile(original) as source, zipfile.ZipFile(saved) as target:
        theirs = sheet_drawings(source)
        ours = sheet_drawings(target)
        for sheet, part in enumerate(theirs):
            if not part or part not in source.namelist():
                continue
            mine = ours[sheet] if sheet < len(ours) else None
            by_key = defaultdict(list)
            if mine and mine in target.namelist():
                for kind, name, element in objects(target, mine):
                    by_key[(kind, name)].append(element)
            source_rels, target_rels = rels_of(source, part), rels_of(target, mine) if mine else {}
            for kind, name, element in objects(source, part):
                if kind == "graphicFrame":
                    continue
                counts["objects"] += 1
                where = "%s sheet %d %s %s" % (posixpath.basename(original), sheet + 1, kind, name)
                if not by_key[(kind, name)]:
                    counts["missing"] += 1
                    print(where + ": missing")
                    continue
                match = by_key[(kind, name)].pop(0)
                standin = element.find(".//{*}compatExt") is not None
                counter = "standin" if standin else "differ"
                for (label, a), (_, b) in zip(properties(element), properties(match)):
                    if a is None and b is None:
                        continue
                    if a is None or b is None:
                        counts[counter] += 1
                        print(where + ": %s %s" % (label, "added" if a is None else "left out"))
                        break
                    ca, cb = canonical(a, source, source_rels), canonical(b, target, target_rels)
                    if ca != cb:
                        counts[counter] += 1
                        print(where + (" (stand-in)" if standin else "") + ": " + first_difference(ca, cb, ""))
                        break


def main(manifest):
    counts = defaultdict(int)
    with open(manifest, encoding="utf-8") as lines:
        for line in lines:
            original, _, saved = line.rstrip("\n").partition("\t")
            if not saved:
                continue
            counts["files"] += 1
            try:
                compare(original, saved, counts)
            except (zipfile.BadZipFile, KeyError, etree.XMLSyntaxError) as error:
                counts["differ"] += 1
                print("%s: cannot be compared: %s" % (posixpath.basename(original), error))
    print("FIGURES files=%d objects=%d missing=%d differ=%d standin=%d" %
          (counts["files"], counts["objects"], counts["missing"], counts["differ"], counts["standin"]))


main(sys.argv[1])
