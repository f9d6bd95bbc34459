# Run by tests/engine/drawing/ShapePicturesAndFillsTest.cpp.
#   OldStylePicture.py FOLDER ORIGINAL SAVED.xls SAVED.xlsx
# LibreOffice converts the original and our xls save to xlsx in FOLDER; each picture of those and
# of our xlsx save is decoded (Pillow) and compared, pixel for pixel, with the one of LibreOffice's
# xlsx of the original. Prints "original WxH" and then, for our xls and our xlsx, the number of
# pictures its drawings show and how many of them decode to the original's pixels.
import io, os, re, subprocess, sys, zipfile

from PIL import Image

folder, original, saved_xls, saved_xlsx = sys.argv[1:5]


def converted(path, name):
    # Each conversion gets a folder of its own: the two inputs may share a stem.
    out = os.path.join(folder, name)
    os.makedirs(out, exist_ok=True)
    profile = "-env:UserInstallation=file://" + os.path.join(folder, "profile")
    subprocess.run(["soffice", "--headless", profile, "--convert-to", "xlsx", "--outdir", out, path],
                   check=True, capture_output=True)
    return os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".xlsx")


def pictures(path):
    """The pixels of each picture the drawings show, and how many pictures they show."""
    with zipfile.ZipFile(path) as z:
        shown = sum(len(re.findall(rb"<(?:\w+:)?pic[\s>]", z.read(n))) for n in z.namelist()
                    if n.startswith("xl/drawings/drawing") and n.endswith(".xml"))
        media = [Image.open(io.BytesIO(z.read(n))).convert("RGB") for n in sorted(z.namelist())
                 if n.startswith("xl/media/")]
    return shown, [(m.size, m.tobytes()) for m in media]


_, theirs = pictures(converted(original, "original"))
if len(theirs) != 1:
    print("original has %d pictures" % len(theirs))
    sys.exit(0)
size, pixels = theirs[0]
print("original %dx%d" % size)
for label, path in (("xls", converted(saved_xls, "xls")), ("xlsx", saved_xlsx)):
    shown, ours = pictures(path)
    print(label, shown, sum(1 for s, p in ours if s == size and p == pixels))
