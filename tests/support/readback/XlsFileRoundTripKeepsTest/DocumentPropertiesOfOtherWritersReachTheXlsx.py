# Run by tests/engine/model/XlsFileRoundTripKeepsTest.cpp.
import openpyxl,sys,re,zipfile,warnings
warnings.filterwarnings('ignore')
p = openpyxl.load_workbook(sys.argv[1]).properties
app = re.search(r'<Application>(.*?)</Application>',
                zipfile.ZipFile(sys.argv[1]).read('docProps/app.xml').decode()).group(1)
print(p.creator, p.lastModifiedBy, p.title, app, sep='|')
