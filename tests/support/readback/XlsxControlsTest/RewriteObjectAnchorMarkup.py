# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# Copies an xlsx with its first sheet's OLE object and control anchors written as other programs may write
# them, in turn: the properties' cells in the default namespace; under a prefix of their own declared on
# "from" and "to", with spaces inside the tags and line breaks around the numbers, after a comment holding
# an anchor's text; the "anchor" itself under a prefix of the main namespace, its attributes in single
# quotes. The VML shapes' client data, in turn: under another prefix declared on it, in single quotes; its
# "Anchor" in the default namespace after a comment holding an anchor's text; line breaks inside the
# Anchor's tags. Prints how many anchors of each kind were rewritten.
import re, sys, zipfile

XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
EXCEL = "urn:schemas-microsoft-com:office:excel"


def cells_in_default_namespace(anchor):
    return re.sub(r"<xdr:(\w+)>([^<]*)</xdr:\1>", r'<\1 xmlns="%s">\2</\1>' % XDR, anchor)


def own_prefix(anchor):
    for edge in ("from", "to"):
        anchor = anchor.replace("<%s>" % edge, '<%s xmlns:p="%s">' % (edge, XDR), 1)
    anchor = re.sub(r"<xdr:(\w+)>([^<]*)</xdr:\1>", "<p:\\1 >\n   \\2\n </p:\\1 >", anchor)
    comment = "<!-- <from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></from> -->"
    return anchor.replace('<from ', comment + '<from ', 1)


def anchor_under_prefix(anchor):
    head = re.match(r"<anchor([^>]*)>", anchor)
    attributes = re.sub(r'(\w+)="([^"]*)"', r"\1='\2'", head.group(1))
    anchor = "<m:anchor  xmlns:m='%s'%s\n >" % (MAIN, attributes) + anchor[head.end():]
    for edge in ("from", "to"):
        anchor = anchor.replace("<%s>" % edge, "<m:%s>" % edge).replace("</%s>" % edge, "</m:%s>" % edge)
    return anchor.replace("</anchor>", "</m:anchor>")


def client_data_under_prefix(data):
    data = re.sub(r'^<x:ClientData ObjectType="(\w+)">', "<e:ClientData xmlns:e='%s' ObjectType='\\1'>" % EXCEL, data)
    return data.replace("<x:", "<e:").replace("</x:", "</e:")


def anchor_in_default_namespace(data):
    comment = "<!-- <x:Anchor>0, 0, 0, 0, 0, 0, 0, 0</x:Anchor> -->"
    return re.sub(r"<x:Anchor>([^<]*)</x:Anchor>", comment + '<Anchor xmlns="%s">\\1</Anchor>' % EXCEL, data)


def anchor_tags_broken(data):
    return re.sub(r"<x:Anchor>([^<]*)</x:Anchor>", "<x:Anchor\n >\\1</x:Anchor\n >", data)


def rewrite(text, pattern, ways):
    """Each match holding an anchor rewritten by the next of the ways, in turn."""
    count = [0]

    def one(match):
        if "Anchor>" not in match.group(0) and "anchor" not in match.group(0):
            return match.group(0)
        way = ways[count[0] % len(ways)]
        count[0] += 1
        return way(match.group(0))

    return re.sub(pattern, one, text, flags=re.S), count[0]


def main(source, out):
    counts = {}
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for item in z.infolist():
            data = z.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                text, counts["properties"] = rewrite(data.decode("utf-8"), r"<anchor[ >].*?</anchor>",
                                                     [cells_in_default_namespace, own_prefix, anchor_under_prefix])
                data = text.encode("utf-8")
            elif item.filename.startswith("xl/drawings/vmlDrawing"):
                text, n = rewrite(data.decode("utf-8"), r'<x:ClientData ObjectType="\w+">.*?</x:ClientData>',
                                  [client_data_under_prefix, anchor_in_default_namespace, anchor_tags_broken])
                counts["vml"] = counts.get("vml", 0) + n
                data = text.encode("utf-8")
            target.writestr(item, data)
    print("rewritten: %d properties, %d vml" % (counts.get("properties", 0), counts.get("vml", 0)))


main(sys.argv[1], sys.argv[2])
