# Run by tests/engine/features/ChartFilesTest.cpp.
import zipfile,sys,re; z=zipfile.ZipFile(sys.argv[1]); print(sorted(re.findall("Target=.(\w+)/", z.read("xl/_rels/workbook.xml.rels").decode())))
