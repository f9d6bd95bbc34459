# Run by tests/engine/api/HostileInputsTest.cpp: each picture of the xls's drawing group by the kind of
# its blip (none for an entry without one), then the media of the saved xlsx by name and whether its
# bytes are the original's.
import sys, struct, zipfile, olefile
xls, saved, original = sys.argv[1:4]
data = olefile.OleFileIO(xls).openstream('Workbook').read()
group, i, taking = b'', 0, False
while i + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, i)
    if rid == 0xEB or (rid == 0x3C and taking): group += data[i + 4:i + 4 + size]; taking = True
    else: taking = False
    i += 4 + size
kinds = {0xF01D: 'jpeg', 0xF01E: 'png', 0xF01F: 'dib', 0xF029: 'tiff'}
def walk(at, end):
    while at + 8 <= end:
        ver, kind, size = struct.unpack_from('<HHI', group, at)
        if ver & 0xF == 0xF: walk(at + 8, at + 8 + size)
        elif kind == 0xF007:
            blip = at + 8 + 36 + group[at + 8 + 33]
            print(kinds.get(struct.unpack_from('<H', group, blip + 2)[0], 'other') if blip < at + 8 + size else 'none',
                  end=' ')
        at += 8 + size
walk(0, len(group))
old = {n: zipfile.ZipFile(original).read(n) for n in zipfile.ZipFile(original).namelist() if n.startswith('xl/media/')}
new = zipfile.ZipFile(saved)
for n in sorted(n for n in new.namelist() if n.startswith('xl/media/')):
    print(n.rsplit('.', 1)[1], new.read(n) in old.values(), end=' ')
print()
