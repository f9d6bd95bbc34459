#!/usr/bin/python3
"""Prints each anchor of an xlsx file's first drawing part as lxml reads it, one a line:
its object's name, then the from cell and, for a two-cell anchor, the to cell, each as
col,row+colOff,rowOff."""
import sys
import zipfile

from lxml import etree

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"

with zipfile.ZipFile(sys.argv[1]) as package:
    root = etree.fromstring(package.read("xl/drawings/drawing1.xml"))
for anchor in root:
    if anchor.tag not in (XDR + "twoCellAnchor", XDR + "oneCellAnchor"):
        continue
    names = [e.get("name") for e in anchor.iter() if isinstance(e.tag, str) and e.tag.endswith("}cNvPr")]
    cells = []
    for edge in ("from", "to"):
        found = anchor.find(XDR + edge)
        if found is not None:
            number = lambda n: found.findtext(XDR + n).strip()
            cells.append("%s,%s+%s,%s" % (number("col"), number("row"), number("colOff"), number("rowOff")))
    print(names[0] if names else "?", " ".join(cells))
