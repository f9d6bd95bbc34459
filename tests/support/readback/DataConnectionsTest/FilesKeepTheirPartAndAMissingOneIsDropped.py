# Run by tests/engine/features/DataConnectionsTest.cpp.
import zipfile,sys
from lxml import etree
def c(p):
    return etree.tostring(etree.fromstring(zipfile.ZipFile(p).read('xl/connections.xml')),method='c14n')
print(c(sys.argv[1])==c(sys.argv[2]))
