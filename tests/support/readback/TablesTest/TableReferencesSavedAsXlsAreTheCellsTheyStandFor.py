# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
f=openpyxl.load_workbook(d+'/table.xlsx')['Sheet1']
v=openpyxl.load_workbook(d+'/table.xlsx',data_only=True)['Sheet1']
for c in ('E2','E3','E4','C3'): print(c,f[c].value,v[c].value)
print(f['A1'].value,f['C1'].value)
