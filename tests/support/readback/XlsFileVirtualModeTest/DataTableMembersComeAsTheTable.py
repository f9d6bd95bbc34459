# Run by tests/engine/api/XlsFileVirtualModeTest.cpp.
import sys, openpyxl, zipfile, re
wb = openpyxl.Workbook(); ws = wb.active
ws['C1'] = 1; ws['B2'] = '=C1*10'
for r in range(3, 6): ws.cell(r, 1, r - 2); ws.cell(r, 2, 10 * (r - 2))
wb.save(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1]); parts = dict((n, z.read(n)) for n in z.namelist()); z.close()
n = 'xl/worksheets/sheet1.xml'
parts[n] = re.sub(b'(<c r=.B3.[^>]*>)', b'\g<1><f t=\x22dataTable\x22 ref=\x22B3:B5\x22 dt2D=\x220\x22 dtr=\x220\x22 r1=\x22C1\x22/>', parts[n])
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
[z.writestr(k, v) for k, v in parts.items()]; z.close()
