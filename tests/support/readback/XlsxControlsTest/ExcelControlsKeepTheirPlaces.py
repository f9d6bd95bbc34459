# Run by tests/engine/xlsx/XlsxControlsTest.cpp with an original and its save:
#   controls SAVED/ORIGINAL macros SAVED/ORIGINAL moved N
#   twins [captions of the hidden drawing shapes of the save] | [of the original]
#   vml [captions of the save's legacy shapes written in a font run] | [of the original]
# A control is paired with the control of the same name and macro; it moved when a corner of its anchor lies more
# than a pixel (9525 EMU) from where the original's lies (the cell counts as its width, taken as 64 px).
import re
import sys
import zipfile

from lxml import etree


def local(e):
    return etree.QName(e).localname if isinstance(e.tag, str) else ""


def controls(book):
    found = []
    for name in book.namelist():
        if not re.match(r"xl/worksheets/sheet\d+\.xml$", name):
            continue
        root = etree.fromstring(book.read(name), etree.XMLParser(huge_tree=True))
        for control in root.iter():
            # A control written for readers without the 2010 extensions too counts once.
            if local(control) != "control" or local(control.getparent()) == "Fallback":
                continue
            pr = next((c for c in control if local(c) == "controlPr"), None)
            corners = []
            for corner in pr.iter() if pr is not None else []:
                if local(corner) in ("from", "to"):
                    v = {local(c): int(c.text) for c in corner}
                    corners.append((v["col"], v["colOff"], v["row"], v["rowOff"]))
            found.append((name, control.get("name") or "", pr.get("macro") or "" if pr is not None else "", corners))
    return sorted(found)


def moved(a, b):
    for (c1, x1, r1, y1), (c2, x2, r2, y2) in zip(a, b):
        if abs((c1 - c2) * 64 * 9525 + x1 - x2) > 9525 or abs((r1 - r2) * 20 * 9525 + y1 - y2) > 9525:
            return True
    return len(a) != len(b)


def twins(book):
    texts = []
    for name in book.namelist():
        if not re.match(r"xl/drawings/drawing\d+\.xml$", name):
            continue
        root = etree.fromstring(book.read(name), etree.XMLParser(huge_tree=True))
        for sp in root.iter("{*}sp"):
            if any(local(e) == "compatExt" for e in sp.iter()):
                text = "".join(t.text or "" for t in sp.iter("{*}t"))
                if text:
                    texts.append(text)
    return sorted(texts)


def vml(book):
    texts = []
    for name in book.namelist():
        if name.startswith("xl/drawings/") and name.endswith(".vml"):
            for box in re.findall(rb"<v:textbox[^>]*>(.*?)</v:textbox>", book.read(name), re.S):
                for run in re.findall(rb"<font[^>]*>(.*?)</font>", box, re.S):
                    text = re.sub(rb"<[^>]*>", b"", run).strip()
                    if text:
                        texts.append(text.decode("utf-8"))
    return sorted(texts)


with zipfile.ZipFile(sys.argv[1]) as original, zipfile.ZipFile(sys.argv[2]) as saved:
    before, after = controls(original), controls(saved)
    by_key = {}
    for c in before:
        by_key.setdefault((c[1], c[2]), []).append(c[3])
    shifted = 0
    for c in after:
        places = by_key.get((c[1], c[2]))
        if not places:
            shifted += 1
            continue
        best = min(places, key=lambda p: moved(p, c[3]))
        shifted += moved(best, c[3])
        places.remove(best)
    print("controls %d/%d macros %d/%d moved %d" % (len(after), len(before), sum(1 for c in after if c[2]),
                                                   sum(1 for c in before if c[2]), shifted))
    print("twins %s | %s" % (twins(saved), twins(original)))
    print("vml %s | %s" % (vml(saved), vml(original)))
