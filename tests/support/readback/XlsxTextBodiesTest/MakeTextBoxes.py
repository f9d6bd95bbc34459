# xlsxwriter's text boxes, written to the path given: paragraphs aligned left, centred and right, every run in
# "en-US", the right one with left and top insets of 0 (given here: xlsxwriter writes none); a box linked to A1
# whose stored text is "stale" (xlsxwriter stores none: the field is given one here, as Excel leaves the text it
# last showed) with its run in "de-DE" beside "en-US" and kept from proofing.
import sys
import zipfile

import xlsxwriter

path = sys.argv[1]
book = xlsxwriter.Workbook(path)
sheet = book.add_worksheet()
sheet.write('A1', 'linked text')
sheet.insert_textbox('B2', 'Left box\nsecond line', {'align': {'text': 'left'}})
sheet.insert_textbox('B8', 'Centred box\nsecond line', {'align': {'text': 'center'}, 'font': {'bold': True}})
sheet.insert_textbox('B14', 'Right box', {'align': {'text': 'right'}})
sheet.insert_textbox('B20', None, {'textlink': '=$A$1'})
book.close()

# The right box gets its insets, the linked box's field a stored text and its attributes.
with zipfile.ZipFile(path) as z:
    parts = {name: z.read(name) for name in z.namelist()}
name = 'xl/drawings/drawing1.xml'
xml = parts[name].decode('utf-8')
field = '<a:rPr lang="en-US" sz="1100"/><a:t></a:t></a:fld>'
assert field in xml
xml = xml.replace(field, '<a:rPr lang="de-DE" altLang="en-US" sz="1100" noProof="1"/><a:t>stale</a:t></a:fld>')
anchors = xml.split('<xdr:twoCellAnchor>')
for i, anchor in enumerate(anchors):
    if 'name="TextBox 3"' in anchor:
        anchors[i] = anchor.replace('<a:bodyPr ', '<a:bodyPr lIns="0" tIns="0" ', 1)
xml = '<xdr:twoCellAnchor>'.join(anchors)
parts[name] = xml.encode('utf-8')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for part, data in parts.items():
        z.writestr(part, data)
