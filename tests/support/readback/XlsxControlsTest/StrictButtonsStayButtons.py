# Run by tests/engine/xlsx/XlsxControlsTest.cpp: for every control element of the first sheet, a line
#   SHAPEID NAME MACRO CAPTION | OBJECTTYPE MACRO
# with the name, macro and text of the drawing part's shape of that id, then the kind its properties part gives and
# the macro of its controlPr.
import posixpath
import sys
import zipfile

from lxml import etree


def local(e):
    return etree.QName(e).localname if isinstance(e.tag, str) else ""


def rels(book, part):
    path = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    return {r.get("Id"): posixpath.normpath(posixpath.join(posixpath.dirname(part), r.get("Target")))
            for r in etree.fromstring(book.read(path))}


with zipfile.ZipFile(sys.argv[1]) as book:
    sheet = "xl/worksheets/sheet1.xml"
    targets = rels(book, sheet)
    root = etree.fromstring(book.read(sheet))
    shapes = {}
    for part in (t for t in targets.values() if "/drawings/" in t and t.endswith(".xml")):
        for sp in etree.fromstring(book.read(part)).iter("{*}sp"):
            pr = next(sp.iter("{*}cNvPr"))
            shapes[pr.get("id")] = (pr.get("name"), sp.get("macro", "-"), "".join(t.text or "" for t in sp.iter("{*}t")))
    for control in (e for e in root.iter() if local(e) == "control"):
        rid = next(v for k, v in control.attrib.items() if k.endswith("}id"))
        kind = etree.fromstring(book.read(targets[rid])).get("objectType")
        pr = next(c for c in control if local(c) == "controlPr")
        name, macro, text = shapes.get(control.get("shapeId"), ("?", "?", "?"))
        print(control.get("shapeId"), name, macro, text, "|", kind, pr.get("macro", "-"))
