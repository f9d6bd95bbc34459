#!/usr/bin/python3
"""Prints what LibreOffice sees of the drawing objects of the first sheet of an
xls file, converted to xlsx: "picture ROW COL SHA1" for each picture (0-based
top-left cell, the SHA-1 of the picture's bytes), sorted. With "controls" after
the file name it prints instead "control KIND" for each form control of the file
converted to ods (KIND the element name: checkbox, radio, button, fixed for a
label, frame for a group box, listbox, combobox, value-range for spin buttons and
scroll bars), sorted."""
import hashlib, os, re, subprocess, sys, tempfile, zipfile, posixpath
from xml.etree import ElementTree

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"
source = sys.argv[1]
pictures, controls = [], []
if sys.argv[2:] == ["controls"]:
    with tempfile.TemporaryDirectory() as work:
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "ods",
                        "--outdir", work, source], check=True, capture_output=True)
        target = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".ods")
        with zipfile.ZipFile(target) as package:
            content = package.read("content.xml").decode()
        forms = re.search(r"<office:forms.*?</office:forms>", content, re.S)
        kinds = re.findall(r"<form:([a-z-]+) ", forms.group(0) if forms else "")
        print("\n".join(sorted("control " + k for k in kinds if k not in ("form", "properties", "property",
                                                                           "list-property", "list-value"))))
    sys.exit(0)
with tempfile.TemporaryDirectory() as work:
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", work, source], check=True, capture_output=True)
    target = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".xlsx")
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
