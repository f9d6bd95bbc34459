#!/usr/bin/python3
"""Prints what two outside readers see of the objects of the first sheet of an
xls file: LibreOffice (the file converted to xlsx) gives a line "picture ROW COL"
for each picture anchor (0-based top-left cell), "control" for each form
control it keeps, and "comment REF AUTHOR: TEXT" for each comment; xlrd gives
"note ROW COL AUTHOR: TEXT" for each note. Lines are sorted within each reader."""
import re, sys, tempfile, zipfile
from xml.etree import ElementTree
import xlrd
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from lo_conversion import converted

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
source = sys.argv[1]
lines = []
with tempfile.TemporaryDirectory() as work:
    target = converted(source, work, "xlsx")
    with zipfile.ZipFile(target) as package:
        names = package.namelist()
        for name in sorted(n for n in names if re.fullmatch(r"xl/drawings/drawing\d+\.xml", n)):
            for anchor in ElementTree.fromstring(package.read(name)):
                if anchor.find(XDR + "pic") is not None:
                    start = anchor.find(XDR + "from")
                    lines.append("picture %s %s" % (start.find(XDR + "row").text, start.find(XDR + "col").text))
        for name in names:
            if re.fullmatch(r"xl/drawings/vmlDrawing\d+\.vml", name):
                lines += ["control"] * len(re.findall(rb'ObjectType="Checkbox"', package.read(name)))
        for name in sorted(n for n in names if re.fullmatch(r"xl/comments\d+\.xml", n)):
            root = ElementTree.fromstring(package.read(name))
            authors = [a.text or "" for a in root.find(MAIN + "authors")]
            for comment in root.find(MAIN + "commentList"):
                text = "".join(t.text or "" for t in comment.iter(MAIN + "t"))
                lines.append("comment %s %s: %s" % (comment.get("ref"), authors[int(comment.get("authorId"))], text))
lo = sorted(lines)
sheet = xlrd.open_workbook(source).sheet_by_index(0)
notes = sorted("note %d %d %s: %s" % (r, c, n.author, n.text) for (r, c), n in sheet.cell_note_map.items())
print("\n".join(lo + notes))
