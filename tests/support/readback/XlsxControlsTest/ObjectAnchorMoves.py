# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# How the OLE objects and controls of the first sheet moved from one file to another, as an outside reader
# finds them, each matched by its place among them: the rows and columns its properties' anchor moved by,
# then its VML shape's ("none" without one, "added" or "lost"; "changed" when the corners moved apart).
# Prints each kind of move with the number of objects that made it.
import collections, posixpath, sys, zipfile
from lxml import etree

X = "{urn:schemas-microsoft-com:office:excel}"


def objects(path):
    z = zipfile.ZipFile(path)
    vml = {}
    for r in etree.fromstring(z.read("xl/worksheets/_rels/sheet1.xml.rels")):
        if r.get("Type").endswith("/vmlDrawing"):
            part = posixpath.normpath(posixpath.join("xl/worksheets", r.get("Target")))
            for shape in etree.fromstring(z.read(part)).iter("{urn:schemas-microsoft-com:vml}shape"):
                anchor = shape.find(".//" + X + "Anchor")
                if anchor is None:
                    continue
                n = [int(v) for v in anchor.text.split(",")]
                spid = shape.get("{urn:schemas-microsoft-com:office:office}spid") or shape.get("id")
                vml[spid.replace("_x0000_s", "")] = [(n[2], n[0]), (n[6], n[4])]
    found = []
    for e in etree.fromstring(z.read("xl/worksheets/sheet1.xml")).iter("{*}oleObject", "{*}control"):
        if etree.QName(e.getparent()).localname == "Fallback":
            continue
        corners = [(int(c.find("{*}row").text), int(c.find("{*}col").text)) for c in e.iter("{*}from", "{*}to")]
        found.append((corners or None, vml.get(e.get("shapeId"))))
    return found


def moved(before, after):
    if before is None or after is None:
        return "none" if before is None and after is None else "added" if before is None else "lost"
    shifts = {(b[0] - a[0], b[1] - a[1]) for a, b in zip(before, after)}
    return "moved %d,%d" % shifts.pop() if len(shifts) == 1 else "changed"


source, saved = objects(sys.argv[1]), objects(sys.argv[2])
if len(source) != len(saved):
    print("objects: %d, then %d" % (len(source), len(saved)))
kinds = collections.Counter("properties %s, vml %s" % (moved(a[0], b[0]), moved(a[1], b[1]))
                            for a, b in zip(source, saved))
for kind, count in sorted(kinds.items()):
    print("%d: %s" % (count, kind))
