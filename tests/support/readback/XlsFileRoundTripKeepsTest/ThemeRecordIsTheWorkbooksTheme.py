# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import zipfile,re,sys
x=zipfile.ZipFile(sys.argv[1]).read('xl/theme/theme1.xml').decode()
print(re.search('majorFont><a:latin typeface=.([^"]*)',x).group(1))
