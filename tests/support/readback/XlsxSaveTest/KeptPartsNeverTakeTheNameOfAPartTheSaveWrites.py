# Run by tests/engine/xlsx/XlsxSaveTest.cpp.
import sys, zipfile, openpyxl
plain = sys.argv[1] + '.plain.xlsx'
b = openpyxl.Workbook(); b.active['A1'] = 'kept'; b.save(plain)
with zipfile.ZipFile(plain) as z, zipfile.ZipFile(sys.argv[1], 'w') as out:
    for n in z.namelist():
        data = z.read(n)
        if n == '_rels/.rels': data = data.replace(b'core-properties', b'core-prope/ties').replace(b'extended-properties', b'extended-prope/ties')
        out.writestr(n, data)
