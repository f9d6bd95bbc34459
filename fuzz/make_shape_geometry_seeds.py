#!/usr/bin/env python3
"""Writes the seeds of fuzz/shape_geometry.cpp into fuzz/corpus/shape_geometry/:
a few preset definitions of resources/presetShapeDefinitions.xml turned into
custGeom elements, a small file of definitions, and a geometry of odd formulas
(division by zero, the root of a negative number, a path of no size)."""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, "..", "resources", "presetShapeDefinitions.xml"), encoding="utf-8").read()
out = os.path.join(here, "corpus", "shape_geometry")
os.makedirs(out, exist_ok=True)
A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'


def write(name, text):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


for name in ["roundRect", "circularArrow", "accentBorderCallout1", "cloud", "gear9", "leftRightRibbon"]:
    body = re.search(r"<%s>(.*?)</%s>" % (name, name), src, re.S).group(1)
    body = re.sub(r'\s+xmlns="[^"]*"', "", body)
    body = re.sub(r"<(/?)([A-Za-z])", r"<\1a:\2", body)
    write(name + ".xml", "<a:custGeom %s>%s</a:custGeom>" % (A, body))
write("presets.xml", '<presetShapeDefinitons><rect><gdLst xmlns="http://schemas.openxmlformats.org/drawingml/2006/main">'
      '<gd name="x" fmla="*/ w 1 2"/></gdLst></rect></presetShapeDefinitons>')
write("odd.xml", '<a:custGeom %s><a:gdLst><a:gd name="a" fmla="val 5"/><a:gd name="b" fmla="+/ a a 0"/>'
      '<a:gd name="c" fmla="sqrt -4"/><a:gd name="d" fmla="?: b c 3cd4"/></a:gdLst><a:pathLst>'
      '<a:path w="0" h="-3"><a:quadBezTo><a:pt x="d" y="b"/></a:quadBezTo>'
      '<a:arcTo wR="a" hR="b" stAng="c" swAng="d"/></a:path></a:pathLst></a:custGeom>' % A)
