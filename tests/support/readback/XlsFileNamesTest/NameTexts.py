# Run by tests/engine/model/XlsFileNamesTest.cpp: each defined name of the file with its texts, one a
# line: from an xlsx the definedName attributes (lxml), from an xls the NAME and NAMECMT records of the
# workbook stream (olefile), the shortcut as its character code.
import struct, sys, zipfile

def line(name, shortcut, menu, description, help, status, comment):
    print('%s shortcut=%d menu=%s description=%s help=%s status=%s comment=%d:%s' %
          (name, shortcut, menu, description, help, status, len(comment), comment[:20]))

path = sys.argv[1]
if path.endswith('.xlsx'):
    from lxml import etree
    n = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
    root = etree.fromstring(zipfile.ZipFile(path).read('xl/workbook.xml'))
    for d in root.iter(n + 'definedName'):
        key = d.get('shortcutKey') or ''
        line(d.get('name'), ord(key) if key else 0, d.get('customMenu') or '', d.get('description') or '',
             d.get('help') or '', d.get('statusBar') or '', d.get('comment') or '')
    sys.exit(0)

import olefile
data = olefile.OleFileIO(path).openstream('Workbook').read()

def text(body, at, count):
    wide = body[at] & 1
    at += 1
    size = count * (2 if wide else 1)
    raw = body[at:at + size]
    return (raw.decode('utf-16-le') if wide else raw.decode('latin-1')), at + size

names, comments = [], {}
at = 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    at += 4 + size
    if rid == 0x0A:
        break
    if rid == 0x18:
        cch, cce = body[3], struct.unpack_from('<H', body, 4)[0]
        name, p = text(body, 14, cch) if cch else ('', 14)
        p += cce
        texts = []
        for i in range(4):
            count = body[10 + i]
            if count:
                t, p = text(body, p, count)
            else:
                t = ''
            texts.append(t)
        names.append((name, body[2], texts))
    elif rid == 0x894:
        cchName, cchComment = struct.unpack_from('<HH', body, 12)
        name, p = text(body, 16, cchName)
        comment, p = text(body, p, cchComment)
        comments[name] = comment
for name, shortcut, texts in names:
    line(name, shortcut, *texts, comments.get(name, ''))
