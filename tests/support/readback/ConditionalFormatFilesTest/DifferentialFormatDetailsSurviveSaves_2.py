# Run by tests/engine/features/ConditionalFormatFilesTest.cpp, on LibreOffice's xlsx of the saved xls.
import sys,zipfile
s=zipfile.ZipFile(sys.argv[1]).read('xl/styles.xml').decode()
x=s[s.find('<dxfs'):s.find('</dxfs>')].upper()
print('COLOR RGB' in x[x.find('<FILL'):],'THIN' in x)
