# Run by tests/engine/features/ConditionalFormatFilesTest.cpp.
import subprocess,sys,tempfile,zipfile
d=tempfile.mkdtemp()
subprocess.run(['soffice','-env:UserInstallation=file://'+d+'/p','--headless','--convert-to','xlsx','--outdir',d,sys.argv[1]],capture_output=True)
s=zipfile.ZipFile(d+'/through.xlsx').read('xl/styles.xml').decode()
x=s[s.find('<dxfs'):s.find('</dxfs>')].upper()
print('COLOR RGB' in x[x.find('<FILL'):],'THIN' in x)
