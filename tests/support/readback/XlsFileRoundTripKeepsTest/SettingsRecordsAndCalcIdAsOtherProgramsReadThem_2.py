# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import zipfile,re,sys
x=zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode()
print(re.findall('calcId=.([0-9]+)',x))
