# Run by tests/engine/api/XlsChartTest.cpp, on LibreOffice's xlsx of the corpus file: its series' colours.
import sys,zipfile,re
x=zipfile.ZipFile(sys.argv[1]).read('xl/charts/chart1.xml').decode()
for s in re.findall(r'<c:ser>.*?</c:ser>',x,re.S): print(re.search(r'srgbClr val=.(\w+)',s).group(1))
