# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,os,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d+'/o',sys.argv[1]],capture_output=True)
ws=openpyxl.load_workbook(d+'/o/'+os.path.basename(sys.argv[1]))['Sales']
print(sorted(t.ref for t in ws.tables.values()))
print(sorted(str(r) for r in ws.merged_cells.ranges))
