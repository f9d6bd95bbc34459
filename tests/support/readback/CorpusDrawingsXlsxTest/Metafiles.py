# Run by tests/engine/xlsx/CorpusDrawingsXlsxTest.cpp.
# Metafiles.py ORIGINAL SAVED: a line per WMF or EMF picture of the original package, in name order:
# its name, then "kept" when the saved package holds a picture with the same bytes, else "changed",
# followed for a WMF by the units per inch of the placeable headers of the saved package's WMF pictures.
import struct
import sys
import zipfile


def metafiles(path):
    with zipfile.ZipFile(path) as package:
        return {name.rsplit("/", 1)[-1]: package.read(name) for name in package.namelist()
                if name.startswith("xl/media/") and name.lower().endswith((".wmf", ".emf"))}


original, saved = metafiles(sys.argv[1]), metafiles(sys.argv[2])
for name in sorted(original):
    data = original[name]
    if data in saved.values():
        print(name, "kept")
        continue
    inches = sorted(struct.unpack_from("<H", b, 14)[0] for b in saved.values()
                    if len(b) >= 22 and b[:4] == b"\xd7\xcd\xc6\x9a")
    print(name, "changed", " ".join(map(str, inches)) if name.lower().endswith(".wmf") else "")
