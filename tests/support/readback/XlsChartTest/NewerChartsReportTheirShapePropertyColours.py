# Run by tests/engine/api/XlsChartTest.cpp.
import subprocess,sys,tempfile,zipfile,re
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
x=zipfile.ZipFile(d+'/cal__any_sheets.xlsx').read('xl/charts/chart1.xml').decode()
for s in re.findall(r'<c:ser>.*?</c:ser>',x,re.S): print(re.search(r'srgbClr val=.(\w+)',s).group(1))
