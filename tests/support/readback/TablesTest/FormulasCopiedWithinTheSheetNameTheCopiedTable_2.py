# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,os,zipfile,re,csv
d=tempfile.mkdtemp()
src=zipfile.ZipFile(sys.argv[1]); bare=d+'/bare.xlsx'
with zipfile.ZipFile(bare,'w') as z:
    for n in src.namelist():
        data=src.read(n)
        if n.startswith('xl/worksheets/sheet'): data=re.sub(rb'(</f>)<v>[^<]*</v>',rb'\1',data)
        z.writestr(n,data)
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','csv','--outdir',d+'/o',bare],capture_output=True)
rows=list(csv.reader(open(d+'/o/bare.csv')))
print([rows[r][c] for r,c in ((0,5),(19,5),(9,5),(0,14),(29,5),(9,21))])
