# Run by tests/engine/drawing/XlsDrawingObjectsTest.cpp.
import sys,zipfile,re,openpyxl
z=zipfile.ZipFile(sys.argv[1])
x=z.read([n for n in z.namelist() if 'comments' in n][0]).decode()
print(re.findall('<author>([^<]*)</author>',x))
s=openpyxl.load_workbook(sys.argv[1]).active
print([(c,s[c].comment.author) for c in ('A1','B1','A2','C3','D3','E4')])
