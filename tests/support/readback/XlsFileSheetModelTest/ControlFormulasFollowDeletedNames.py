# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import zipfile,sys,re;z=zipfile.ZipFile(sys.argv[1]);print(re.findall(r'fmlaLink="([^"]*)',z.read('xl/ctrlProps/ctrlProp1.xml').decode()))
