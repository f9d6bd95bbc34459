# Run by tests/engine/features/ConditionalFormatFilesTest.cpp. With "--list FOLDER": the xlsx files of the
# folder that Excel wrote and that hold differential formats, one a line. Otherwise the arguments are
# pairs of an original xlsx and our save of it: each differential format's font, fill, border and number
# format are compared member by member; each that differs is printed, then a last line "dxfs=N differ=M".
import os, re, sys, zipfile
from lxml import etree

# Two things the model does not keep, compared as what they mean: a border's "outline" attribute (how
# the format's outer lines fall on a range) is left out, and the system colours indexed 64 and 65 are
# written as automatic colours.
SYSTEM_COLORS = {'64', '65'}
ON = {'1', 'true', 'on'}
STYLE = {'b', 'i', 'strike', 'condense', 'extend', 'outline', 'shadow'}

def local(tag):
    return tag.split('}')[-1]

def value(name, text):
    if text is None:
        return None
    if text.lower() in ON | {'0', 'false', 'off'} and name in ('val', 'auto', 'diagonalUp', 'diagonalDown'):
        return '1' if text.lower() in ON else '0'
    if name == 'rgb':
        return text.upper()
    try:
        return repr(float(text))
    except ValueError:
        return text

def canon(e):
    name = local(e.tag)
    attrs = dict(e.attrib)
    if name == 'border':
        attrs.pop('outline', None)
    if attrs.get('indexed') in SYSTEM_COLORS and set(attrs) <= {'indexed'}:
        attrs = {'auto': '1'}
    attrs = {k: value(k, v) for k, v in attrs.items()}
    if name in STYLE and 'val' not in attrs:
        attrs['val'] = '1'
    children = [canon(c) for c in e if isinstance(c.tag, str)]
    return (name, tuple(sorted(attrs.items())), tuple(sorted(children)))

def dxfs(path):
    root = etree.fromstring(zipfile.ZipFile(path).read('xl/styles.xml'))
    found = [e for e in root if local(e.tag) == 'dxfs']
    out = []
    for dxf in (found[0] if found else []):
        parts = {}
        for c in dxf:
            if isinstance(c.tag, str) and local(c.tag) in ('font', 'fill', 'border', 'numFmt'):
                parts[local(c.tag)] = canon(c)
        out.append(parts)
    return out

if sys.argv[1] == '--list':
    folder = sys.argv[2]
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.xlsx'):
            continue
        try:
            z = zipfile.ZipFile(os.path.join(folder, name))
            app = z.read('docProps/app.xml').decode('utf-8', 'ignore')
            if re.search(r'<Application>Microsoft', app) and dxfs(os.path.join(folder, name)):
                print(name)
        except Exception:
            pass
    sys.exit(0)

total = differ = 0
args = sys.argv[1:]
for original, saved in zip(args[0::2], args[1::2]):
    a, b = dxfs(original), dxfs(saved)
    for i, parts in enumerate(a):
        total += 1
        other = b[i] if i < len(b) else None
        if other != parts:
            differ += 1
            print(original.split('/')[-1], i, parts, other)
print('dxfs=%d differ=%d' % (total, differ))
