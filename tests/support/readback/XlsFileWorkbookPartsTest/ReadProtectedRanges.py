# Run by tests/engine/api/XlsFileWorkbookPartsTest.cpp.
# Each protected range of the file's first sheet as lxml reads it, and whether the passwords "secret"
# and "wrong" give its hash (spun as Excel spins it).
import base64,hashlib,struct,sys,zipfile
from lxml import etree
z=zipfile.ZipFile(sys.argv[1])
n='{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
x=etree.fromstring(z.read(sorted(p for p in z.namelist() if p.startswith('xl/worksheets/sheet'))[0]))
def h(p,s,c):
    d=hashlib.sha512(s+p.encode('utf-16-le')).digest()
    for i in range(c): d=hashlib.sha512(d+struct.pack('<I',i)).digest()
    return base64.b64encode(d).decode()
for r in x.iter(n+'protectedRange'):
    a=r.attrib
    c=int(a.get('spinCount','0'))
    s=base64.b64decode(a.get('saltValue',''))
    print(a['name'],a['sqref'],a.get('algorithmName'),c,a.get('password'),[h(p,s,c)==a.get('hashValue') for p in ('secret','wrong')] if 'hashValue' in a else None)
