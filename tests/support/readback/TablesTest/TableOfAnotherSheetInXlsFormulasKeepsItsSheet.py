# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
s=openpyxl.load_workbook(d+'/others.xlsx')['Main']
print([r.formula for c in s.conditional_formatting for r in c.rules])
print(sorted((str(v.sqref),v.formula1) for v in s.data_validations.dataValidation))
print(s['E2'].value)
