# Run by tests/engine/api/XlsFileTablesTest.cpp.
import zipfile,sys;from lxml import etree;x=etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/connections.xml'));print([c.get('name') for c in x][:1])
