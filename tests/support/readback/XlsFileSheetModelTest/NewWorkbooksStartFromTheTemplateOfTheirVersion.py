# Run by tests/engine/model/XlsFileSheetModelTest.cpp.
import openpyxl,glob,sys;from lxml import etree
for f in sorted(glob.glob(sys.argv[1]+'/*.xlsx')):
 b=openpyxl.load_workbook(f);t=etree.fromstring(b.loaded_theme);n={'a':'http://schemas.openxmlformats.org/drawingml/2006/main'};l=lambda k:t.find('.//a:'+k+'/a:latin',n).get('typeface');print(f[-10:-5],b._fonts[0].name,b._fonts[0].sz,t.get('name'),l('majorFont'),l('minorFont'))
