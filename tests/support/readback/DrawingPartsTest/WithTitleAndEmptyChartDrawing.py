# Run by tests/engine/drawing/DrawingPartsTest.cpp: copies of two case files changed by hand, written to the
# folder given: pics.xlsx whose "Picture 1" has title="PicTitle", and chart_shapes.xlsx whose chart drawing holds
# no shape.
import os, re, sys, zipfile

cases, folder = sys.argv[1], sys.argv[2]


def copy(name, change):
    with zipfile.ZipFile(os.path.join(cases, name)) as source, \
            zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            target.writestr(item, change(item.filename, source.read(item.filename)))


def title(name, data):
    if name != "xl/drawings/drawing1.xml":
        return data
    return data.replace(b'name="Picture 1"', b'name="Picture 1" title="PicTitle"', 1)


def empty(name, data):
    if name != "xl/drawings/drawing2.xml":
        return data
    return re.sub(rb"(<c:userShapes[^>]*>).*(</c:userShapes>)", rb"\1\2", data, flags=re.S)


copy("pics.xlsx", title)
copy("chart_shapes.xlsx", empty)
