# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,zipfile,tempfile,os
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d+'/o',sys.argv[1]],capture_output=True)
z=zipfile.ZipFile(d+'/o/'+os.path.basename(sys.argv[1]))
print(len([n for n in z.namelist() if n.startswith('xl/pivotTables/pivotTable') and n.endswith('.xml')]))
