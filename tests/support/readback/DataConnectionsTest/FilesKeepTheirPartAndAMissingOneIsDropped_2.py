# Run by tests/engine/features/DataConnectionsTest.cpp.
import zipfile,sys
z=zipfile.ZipFile(sys.argv[1])
print('connections' in z.read('xl/_rels/workbook.xml.rels').decode(), 'xl/connections.xml' in z.namelist())
