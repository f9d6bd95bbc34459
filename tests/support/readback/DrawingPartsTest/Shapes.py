# Run by tests/engine/drawing/DrawingPartsTest.cpp: one line per object of the drawing parts of an xlsx file,
# sorted by name, with what the shape properties, text body and non-visual properties hold:
#   NAME: kind fill=... colour=... line-ends=... bw=... obscured=... effects=... body=... descr=... title=... pub=...
#   locks=... macro=...
# A picture fill prints its mode and the MD5 of the image it shows; a gradient its stops (position% colour); a solid
# fill its colour elements, each with its transforms ("0000FF/alpha:50000").
import hashlib, posixpath, sys, zipfile
from lxml import etree

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def local(element):
    return etree.QName(element).localname


def colour(element):
    for child in element:
        if isinstance(child.tag, str):
            return (child.get("val") or local(child)).upper()
    return "?"


def fill(props, book, part, rels):
    for child in props:
        kind = local(child)
        if kind == "gradFill":
            stops = " ".join("%g%%:%s" % (int(s.get("pos")) / 1000, colour(s)) for s in child.iter("{%s}gs" % A))
            return "grad(%s)" % stops
        if kind == "pattFill":
            return "patt(%s)" % child.get("prst")
        if kind == "blipFill":
            blip = child.find("{%s}blip" % A)
            rid = blip.get("{%s}embed" % R) if blip is not None else None
            target = rels.get(rid)
            digest = hashlib.md5(book.read(target)).hexdigest()[:8] if target in book.namelist() else "none"
            mode = "tile" if child.find("{%s}tile" % A) is not None else \
                "stretch" if child.find("{%s}stretch" % A) is not None else "-"
            return "blip(%s %s)" % (mode, digest)
        if kind in ("solidFill", "noFill", "grpFill"):
            return kind
    return "-"


def solid_colour(props):
    solid = props.find("{%s}solidFill" % A)
    if solid is None:
        return None
    return ",".join("/".join([(c.get("val") or local(c)).upper()] + ["%s:%s" % (local(t), t.get("val")) for t in c
                                                                      if isinstance(t.tag, str)])
                    for c in solid if isinstance(c.tag, str)) or "-"


def main(path):
    lines = []
    with zipfile.ZipFile(path) as book:
        for part in sorted(n for n in book.namelist() if n.startswith("xl/drawings/drawing") and n.endswith(".xml")):
            lines += part_lines(book, part)
    print("\n".join(sorted(lines)))


def part_lines(book, part):
    relpath = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    rels = {}
    if relpath in book.namelist():
        for rel in etree.fromstring(book.read(relpath)).iter("{%s}Relationship" % PKG):
            rels[rel.get("Id")] = posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get("Target")))
    root = etree.fromstring(book.read(part))
    lines = []
    for obj in root.iter():
        if not isinstance(obj.tag, str) or local(obj) not in ("sp", "pic", "cxnSp", "graphicFrame"):
            continue
        pr = next(obj.iter("{*}cNvPr"), None)
        props = next((c for c in obj if local(c) == "spPr"), None)
        text = [local(obj)]
        if props is not None:
            text.append("fill=" + fill(props, book, part, rels))
            if solid_colour(props) is not None:
                text.append("colour=" + solid_colour(props))
            ln = props.find("{%s}ln" % A)
            if ln is not None:
                ends = ["%s:%s" % (local(e), e.get("type")) for e in ln if local(e) in ("headEnd", "tailEnd")]
                text.append("ends=" + (",".join(ends) or "-"))
            text.append("bw=" + props.get("bwMode", "-"))
            text.append("obscured=" + ("1" if any(local(e) == "shadowObscured" and e.get("val") in ("1", "true")
                                                  for e in props.iter()) else "-"))
        blip = obj.find("{*}blipFill/{%s}blip" % A)
        if blip is not None:
            text.append("effects=" + (",".join(local(e) for e in blip if isinstance(e.tag, str)) or "-"))
        body = next(obj.iter("{%s}bodyPr" % A), None)
        if body is not None:
            fit = "fit" if body.find("{%s}spAutoFit" % A) is not None else "-"
            text.append("body=%s/%s/%s" % (body.get("wrap", "-"), fit, body.get("anchor", "-")))
        text.append("descr=" + (pr.get("descr", "-") if pr is not None else "?"))
        text.append("title=" + (pr.get("title", "-") if pr is not None else "?"))
        text.append("pub=" + obj.get("fPublished", "-"))
        if local(obj) == "sp":
            text.append("locks=" + obj.get("fLocksText", "-"))
        text.append("macro=" + (obj.get("macro") or "-"))
        lines.append("%s: %s" % (pr.get("name") if pr is not None else "?", " ".join(text)))
    return lines


main(sys.argv[1])
