# Run by tests/engine/features/TablesTest.cpp.
import zipfile,sys,re,posixpath,openpyxl,warnings
from lxml import etree
warnings.simplefilter('ignore')
z=zipfile.ZipFile(sys.argv[1]); names=set(z.namelist())
def rels(part):
    d,b=posixpath.split(part); r=posixpath.join(d,'_rels',b+'.rels'); out={}
    if r in names:
        for e in etree.fromstring(z.read(r)):
            if e.get('TargetMode')=='External': continue
            t=e.get('Target'); out[e.get('Id')]=t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(d,t))
    return out
missing=[t for n in names if n.startswith('xl/') for t in rels(n).values() if t not in names]
def named(part,tag):
    r=rels(part); x=etree.fromstring(z.read(part))
    return sorted(re.sub(r'[0-9]+','',r[e.get('{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id')]) for e in x.iter('{*}'+tag))
print(missing, named('xl/workbook.xml','slicerCache'), named('xl/workbook.xml','timelineCacheRef'), named('xl/worksheets/sheet1.xml','slicer'), named('xl/worksheets/sheet1.xml','timelineRef'))
def texts(p):
    q=zipfile.ZipFile(p)
    return sorted(etree.tostring(etree.fromstring(q.read(n)),method='c14n') for n in q.namelist() if re.match(r'xl/(slicers|slicerCaches|timelines|timelineCaches)/',n))
print(len(texts(sys.argv[1])), texts(sys.argv[1])==texts(sys.argv[2]), openpyxl.load_workbook(sys.argv[1]).sheetnames[0])
