#!/usr/bin/python3
"""Prints the cell anchors of the pictures of an xls file as LibreOffice reads
them: the file is converted to xlsx, and each anchor of its first drawing part
prints as "row1 col1 row2 col2" (0-based), one a line."""
import sys, tempfile, zipfile
from xml.etree import ElementTree
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from lo_conversion import converted

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
source = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    target = converted(source, work, "xlsx")
    with zipfile.ZipFile(target) as package:
        names = sorted(n for n in package.namelist() if n.startswith("xl/drawings/drawing") and n.endswith(".xml"))
        root = ElementTree.fromstring(package.read(names[0]))
    for anchor in root:
        cells = []
        for corner in ("from", "to"):
            node = anchor.find(XDR + corner)
            if node is not None:
                cells += [node.find(XDR + "row").text, node.find(XDR + "col").text]
        print(" ".join(cells))
