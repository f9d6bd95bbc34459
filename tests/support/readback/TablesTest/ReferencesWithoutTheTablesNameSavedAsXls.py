# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
x=openpyxl.load_workbook(d+'/inside.xlsx')['Orders']
print(x['E3'].value,x['C6'].value,x['E6'].value)
v=openpyxl.load_workbook(d+'/inside.xlsx',data_only=True)['Orders']
print([v[c].value for c in ('E3','E4','E5','C6','D6','E6')])
