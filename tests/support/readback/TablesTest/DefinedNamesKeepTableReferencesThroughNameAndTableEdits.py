# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,os
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','csv','--outdir',d+'/o',sys.argv[1]],capture_output=True)
rows=open(d+'/o/names.csv').read().splitlines()
print([r.split(',')[5] for r in rows[:2]])
