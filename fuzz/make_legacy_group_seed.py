#!/usr/bin/env python3
"""Makes corpus/embedded_objects_save/legacy_group_controls.xlsx from activex_controls.xlsx beside it: the
first two ActiveX controls' legacy shapes go into a group of the legacy drawing (placed in the group's
coordinate space, without anchors of their own, as a spreadsheet writes grouped shapes)."""
import os
import re
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "embedded_objects_save")
SOURCE = os.path.join(HERE, "activex_controls.xlsx")
OUT = os.path.join(HERE, "legacy_group_controls.xlsx")


def grouped(vml):
    shapes = re.findall(r"<v:shape .*?</v:shape>", vml, re.S)
    members = []
    for i, shape in enumerate(shapes[:2]):
        shape = re.sub(r"style=\"[^\"]*\"", "style=\"position:absolute;left:0;top:%d;width:120;height:30\"" % (60 * i),
                       shape, 1)
        members.append(re.sub(r"<x:SizeWithCells/>|<x:Anchor>[^<]*</x:Anchor>", "", shape))
    group = ("<v:group id=\"_x0000_s1030\" style=\"position:absolute;margin-left:60pt;margin-top:15pt;"
             "width:120pt;height:90pt;z-index:1\" coordorigin=\"0,0\" coordsize=\"120,90\">"
             + "".join(members) + "</v:group>")
    return vml.replace(shapes[0], group).replace(shapes[1], "")


with zipfile.ZipFile(SOURCE) as source, zipfile.ZipFile(OUT, "w", zipfile.ZIP_DEFLATED) as target:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename.endswith(".vml"):
            data = grouped(data.decode("utf-8")).encode("utf-8")
        target.writestr(item, data)
