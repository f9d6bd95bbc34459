# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
b=openpyxl.load_workbook(d+'/refs.xlsx')
s=b['Data']
print(s.auto_filter.ref)
print(b.defined_names['StockTotal'].attr_text)
print([v.formula1 for v in s.data_validations.dataValidation])
print([r.formula for c in s.conditional_formatting for r in c.rules])
print(openpyxl.load_workbook(d+'/refs.xlsx',data_only=True)['Data']['F4'].value)
