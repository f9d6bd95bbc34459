# Run by tests/engine/xlsx/XlsxPictureEffectsTest.cpp.
import sys, zipfile; from lxml import etree; x = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml')); print(' '.join('/'.join(b.get(k, d) for k, d in (('lIns', '91440'), ('tIns', '45720'), ('rIns', '91440'), ('bIns', '45720'))) for b in x.iter('{*}bodyPr')))
