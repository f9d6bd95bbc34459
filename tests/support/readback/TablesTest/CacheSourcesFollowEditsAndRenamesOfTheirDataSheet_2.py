# Run by tests/engine/features/TablesTest.cpp: the pivot tables of LibreOffice's xlsx of the saved file.
import sys,zipfile
z=zipfile.ZipFile(sys.argv[1])
print(len([n for n in z.namelist() if n.startswith('xl/pivotTables/pivotTable') and n.endswith('.xml')]))
