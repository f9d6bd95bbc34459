# Run by tests/engine/api/XlsRealFilesTest.cpp.
import sys, zipfile; from lxml import etree; w = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml')); print(sorted((d.get('localSheetId'), d.get('name'), d.text) for d in w.iter('{*}definedName')))
