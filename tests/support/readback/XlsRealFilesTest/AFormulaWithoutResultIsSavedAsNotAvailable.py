# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, openpyxl, zipfile
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = '=NOSUCHFUNCTION(1)'; ws['A2'] = '=""'; ws['A3'] = '=1+1'
wb.save(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1]); parts = dict((n, z.read(n)) for n in z.namelist()); z.close()
n = 'xl/worksheets/sheet1.xml'; parts[n] = parts[n].replace(b'<v></v>', b'').replace(b'<v />', b'')
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
[z.writestr(k, v) for k, v in parts.items()]; z.close()
