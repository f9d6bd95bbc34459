#!/usr/bin/python3
"""Prints what LibreOffice sees of the drawing objects of the first sheet of an
xls file, converted to xlsx: "picture ROW COL SHA1" for each picture (0-based
top-left cell, the SHA-1 of the picture's bytes), sorted. With "controls" after
the file name it prints instead "control KIND" for each form control of the file
converted to ods (KIND the element name: checkbox, radio, button, fixed for a
label, frame for a group box, listbox, combobox, value-range for spin buttons and
scroll bars), sorted. With "links" it prints "KIND LINKED-CELL [SOURCE-RANGE]" for
each control that is bound to cells, sorted. With "states" it prints "checkbox STATE" and "radio SELECTED" for
each check box and option button, in document order (STATE unchecked, checked or unknown; SELECTED true or
false). With "shadows" it prints "KIND SHADOW OFFSET-X OFFSET-Y COLOUR OPACITY" for each shape and frame of the
file converted to ods, in document order (KIND the element name, "-" for what the shape's style does not say). With "shapes" it prints the drawing shapes of the
first sheet converted to ods: "connector", "group N" (N members) and "shape TEXT", sorted. With
"openpyxl" it prints the "picture ROW COL SHA1" lines of an xlsx file as openpyxl reads them. With "objs"
it prints, read from the file's records with olefile, "obj TYPE FLAGS CF PIO PICT" for each OBJ record of the
workbook stream: the ftCmo type and flags, the clipboard format, the picture options (hexadecimal, "-"
without) and the picture formula subrecord's body in hexadecimal ("-" without). With "outer" it prints, read from an
xlsx file's drawing parts with lxml, "NAME DIST DIR COLOUR ALPHA" for each shape and picture in document
order (the parts by number): the outer shadow of its effect list (COLOUR the srgbClr value, ALPHA "-" without one), or "NAME -"
without."""
import hashlib, re, sys, tempfile, zipfile, posixpath
from xml.etree import ElementTree
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from lo_conversion import converted

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"
source = sys.argv[1]
pictures, controls = [], []
if sys.argv[2:] == ["objs"]:
    import olefile, struct
    data = olefile.OleFileIO(source).openstream("Workbook").read()
    at = 0
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body, at = data[at + 4:at + 4 + size], at + 4 + size
        if kind != 0x5D:
            continue
        fields, q = {}, 0
        while q + 4 <= len(body):
            ft, cb = struct.unpack_from("<HH", body, q)
            if ft == 0:
                break
            fields[ft] = body[q + 4:q + 4 + cb]
            q += 4 + cb
        cmo = fields[0x15]
        word = lambda ft: "%x" % struct.unpack_from("<H", fields[ft])[0] if ft in fields else "-"
        print("obj %d %x %s %s %s" % (struct.unpack_from("<H", cmo)[0], struct.unpack_from("<H", cmo, 4)[0], word(7),
                                      word(8), fields[9].hex() if 9 in fields else "-"))
    sys.exit(0)
if sys.argv[2:] == ["outer"]:
    from lxml import etree
    with zipfile.ZipFile(source) as package:
        names = [n for n in package.namelist() if re.fullmatch(r"xl/drawings/drawing\d+\.xml", n)]
        roots = [etree.fromstring(package.read(n)) for n in sorted(names, key=lambda n: int(re.sub(r"\D", "", n)))]
    for shape in (s for root in roots for s in root.iter(XDR + "sp", XDR + "pic")):
        line = [shape.find(".//" + XDR + "cNvPr").get("name")]
        shadow = shape.find(XDR + "spPr/" + A + "effectLst/" + A + "outerShdw")
        if shadow is None:
            line.append("-")
        else:
            colour = shadow.find(A + "srgbClr")
            alpha = colour.find(A + "alpha") if colour is not None else None
            line += [shadow.get("dist"), shadow.get("dir"), colour.get("val") if colour is not None else "?",
                     alpha.get("val") if alpha is not None else "-"]
        print(" ".join(line))
    sys.exit(0)
if sys.argv[2:] == ["openpyxl"]:
    import openpyxl
    for image in openpyxl.load_workbook(source).worksheets[0]._images:
        start = image.anchor._from
        pictures.append("picture %d %d %s" % (start.row, start.col, hashlib.sha1(image._data()).hexdigest()[:12]))
    print("\n".join(sorted(pictures)))
    sys.exit(0)
if sys.argv[2:] in (["controls"], ["links"], ["shapes"], ["states"], ["shadows"]):
    with tempfile.TemporaryDirectory() as work:
        target = converted(source, work, "ods")
        with zipfile.ZipFile(target) as package:
            content = package.read("content.xml").decode()
        if sys.argv[2] == "shapes":
            DRAW = "{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}"
            TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
            root = ElementTree.fromstring(content)
            table = next(root.iter(TABLE + "table"))
            lines = []
            # Shapes lie in the table's shapes element or, anchored to cells, in their cells.
            def walk(element):
                for child in element:
                    if not child.tag.startswith(DRAW):
                        walk(child)
                        continue
                    kind = child.tag.replace(DRAW, "")
                    if kind == "connector":
                        lines.append("connector")
                    elif kind == "g":
                        lines.append("group %d" % len(list(child)))
                    elif kind in ("custom-shape", "rect", "ellipse"):
                        lines.append("shape " + "".join(child.itertext()).strip())
            walk(table)
            print("\n".join(sorted(lines)))
            sys.exit(0)
        forms = re.search(r"<office:forms.*?</office:forms>", content, re.S)
        if sys.argv[2] == "shadows":
            DRAW = "{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}"
            STYLE = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"
            root = ElementTree.fromstring(content)
            styles = {s.get(STYLE + "name"): s.find(STYLE + "graphic-properties") for s in root.iter(STYLE + "style")}
            for element in root.iter():
                if element.tag not in (DRAW + "custom-shape", DRAW + "frame", DRAW + "rect"):
                    continue
                graphic = styles.get(element.get(DRAW + "style-name"))
                attribute = lambda n: (graphic.get(DRAW + n) if graphic is not None else None) or "-"
                print(" ".join([element.tag.replace(DRAW, "")] + [attribute(n) for n in (
                    "shadow", "shadow-offset-x", "shadow-offset-y", "shadow-color", "shadow-opacity")]))
            sys.exit(0)
        if sys.argv[2] == "states":
            for kind, attributes in re.findall(r"<form:(checkbox|radio) ([^>]*)>", forms.group(0) if forms else ""):
                if kind == "checkbox":
                    state = re.search(r'form:current-state="([^"]*)"', attributes)
                    print("checkbox " + (state.group(1) if state else "unchecked"))
                else:
                    selected = re.search(r'form:current-selected="([^"]*)"', attributes)
                    print("radio " + (selected.group(1) if selected else "false"))
            sys.exit(0)
        if sys.argv[2] == "links":
            lines = []
            for kind, attributes in re.findall(r"<form:([a-z-]+) ([^>]*)>", forms.group(0) if forms else ""):
                linked = re.search(r'form:linked-cell="([^"]*)"', attributes)
                source_range = re.search(r'form:source-cell-range="([^"]*)"', attributes)
                if linked or source_range:
                    lines.append(" ".join([kind] + [m.group(1).replace("$", "") for m in (linked, source_range) if m]))
            print("\n".join(sorted(lines)))
            sys.exit(0)
        kinds = re.findall(r"<form:([a-z-]+) ", forms.group(0) if forms else "")
        print("\n".join(sorted("control " + k for k in kinds if k not in ("form", "properties", "property",
                                                                           "list-property", "list-value"))))
    sys.exit(0)
with tempfile.TemporaryDirectory() as work:
    target = converted(source, work, "xlsx")
    with zipfile.ZipFile(target) as package:
        names = package.namelist()
        drawings = sorted(n for n in names if re.fullmatch(r"xl/drawings/drawing\d+\.xml", n))
        for name in drawings[:1]:
            rels_name = "xl/drawings/_rels/" + posixpath.basename(name) + ".rels"
            rels = {}
            if rels_name in names:
                for rel in ElementTree.fromstring(package.read(rels_name)).iter(PR + "Relationship"):
                    rels[rel.get("Id")] = posixpath.normpath(posixpath.join("xl/drawings", rel.get("Target")))
            for anchor in ElementTree.fromstring(package.read(name)):
                pic = anchor.find(XDR + "pic")
                if pic is None:
                    continue
                start = anchor.find(XDR + "from")
                blip = pic.find(".//" + A + "blip")
                data = package.read(rels[blip.get(R + "embed")]) if blip is not None else b""
                pictures.append("picture %s %s %s" % (start.find(XDR + "row").text, start.find(XDR + "col").text,
                                                      hashlib.sha1(data).hexdigest()[:12]))
print("\n".join(sorted(pictures)))
