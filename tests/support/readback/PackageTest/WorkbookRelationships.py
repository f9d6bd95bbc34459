# The workbook part's relationships of the package argv[1]: id, type, target, a line each.
import zipfile,sys,xml.etree.ElementTree as E
for r in E.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/_rels/workbook.xml.rels')):
  print(r.get('Id'), r.get('Type'), r.get('Target'))
