# Run by tests/engine/xlsx/XlsxControlsTest.cpp.
# The drawing of the first sheet of an xls file (xlrd opens it): per top-level object the kinds of what it
# holds by their OBJ records, groups entered; then per button, check box or picture where it lies in its
# group's box (left, top, right, bottom as fractions of the box), or that it is no member of a group (a
# top-level shape, a shape without child anchor or without the child flag).
import sys, struct, olefile, xlrd
xlrd.open_workbook(sys.argv[1])
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, dg, objs, sheets = 0, b'', [], 0
while pos + 4 <= len(data):
    rid, ln = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + ln]
    pos += 4 + ln
    sheets += rid == 0x809
    if sheets == 2 and rid == 0xEC: dg += body
    if sheets == 2 and rid == 0x5D: objs.append(struct.unpack_from('<H', body, 4)[0])
def tree(s, e):
    out = []
    while s + 8 <= e:
        vi, t, l = struct.unpack_from('<HHI', dg, s)
        out.append((t, tree(s + 8, s + 8 + l) if vi & 15 == 15 else dg[s + 8:s + 8 + l]))
        s += 8 + l
    return out
names = {0: 'group', 7: 'Button', 8: 'Picture', 11: 'CheckBox'}
lines = []
def shape(c, box):
    r = dict(c)
    kind = names.get(objs.pop(0), 'sp') if 0xF011 in r else 'none'
    if kind in ('Button', 'Picture', 'CheckBox'):
        flags = struct.unpack_from('<I', r[0xF00A], 4)[0]
        if box is None or 0xF00F not in r or not flags & 2:
            lines.append(kind + ' no member')
        else:
            a = struct.unpack_from('<4i', r[0xF00F])
            w, h = box[2] - box[0], box[3] - box[1]
            lines.append(kind + ' %.2f %.2f %.2f %.2f' % ((a[0] - box[0]) / w, (a[1] - box[1]) / h,
                                                          (a[2] - box[0]) / w, (a[3] - box[1]) / h))
    return kind
def group(c):
    objs.pop(0)
    box = struct.unpack_from('<4i', dict(c[0][1])[0xF009])
    return 'group(' + ' '.join(member(m, box) for m in c[1:]) + ')'
def member(m, box):
    return group(m[1]) if m[0] == 0xF003 else shape(m[1], box)
for m in dict(tree(0, len(dg))[0][1])[0xF003][1:]:
    print(member(m, None))
print('\n'.join(lines))
