# Run by tests/engine/api/ReferencesKeptWholeTest.cpp.
import sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
target = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)
for item in source.infolist():
    data = source.read(item.filename)
    if item.filename == 'xl/worksheets/sheet1.xml':
        data = data.replace(b'</sheetData>', b'<row r="900"><c r="A900"><f>[4]Codelist!A1+1</f>'
                            b'<v>7</v></c></row></sheetData>', 1)
    target.writestr(item, data)
target.close()
