# Run by tests/engine/drawing/DrawingPartsTest.cpp: for each chart part of an xlsx file, sorted, its name, whether
# it holds c:userShapes, and the anchors of the chart drawing it relates to; then the anchor of each chart frame
# of the drawing parts (from row and column) and its name.
import posixpath, sys, zipfile
from lxml import etree

PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
with zipfile.ZipFile(sys.argv[1]) as book:
    names = book.namelist()
    for part in sorted(n for n in names if n.startswith("xl/charts/chart") and n.endswith(".xml")):
        root = etree.fromstring(book.read(part))
        user = root.find("{*}userShapes") is not None
        rels = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
        anchors = "-"
        if rels in names:
            for rel in etree.fromstring(book.read(rels)).iter("{%s}Relationship" % PKG):
                if rel.get("Type").endswith("/chartUserShapes"):
                    target = posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get("Target")))
                    anchors = str(len(etree.fromstring(book.read(target))))
        print("%s userShapes=%s anchors=%s" % (part, user, anchors))
    for part in sorted(n for n in names if n.startswith("xl/drawings/drawing") and n.endswith(".xml")):
        for frame in etree.fromstring(book.read(part)).iter("{*}graphicFrame"):
            anchor = frame.getparent()
            start = anchor.find("{*}from")
            where = "%s,%s" % (start.findtext("{*}row"), start.findtext("{*}col")) if start is not None else "-"
            print("frame %s at %s" % (frame.find(".//{*}cNvPr").get("name"), where))
