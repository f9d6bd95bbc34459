# Run by tests/engine/xlsx/XlsxShapesTest.cpp.
import sys, zipfile; from lxml import etree; x = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml')); print(' '.join(e.get('textlink') or '-' for e in x.iter('{*}sp')))
