# Run by tests/engine/features/TablesTest.cpp.
import subprocess,sys,tempfile,openpyxl
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
for ws in openpyxl.load_workbook(d+'/beyond.xlsx'):
    print(ws.title,ws.auto_filter.ref,len(ws.auto_filter.filterColumn),[r for r in range(2,10) if ws.row_dimensions[r].hidden])
