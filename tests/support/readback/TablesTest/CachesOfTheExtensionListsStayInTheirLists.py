# Run by tests/engine/features/TablesTest.cpp.
import zipfile,sys,posixpath,openpyxl,warnings
from lxml import etree
warnings.simplefilter('ignore')
R='{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
def caches(p):
    z=zipfile.ZipFile(p)
    rels={e.get('Id'):posixpath.normpath('xl/'+e.get('Target')) for e in etree.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
    out={}
    for e in etree.fromstring(z.read('xl/workbook.xml')).iter('{*}pivotCache'):
        lst=e.getparent(); ext=lst.getparent()
        where=etree.QName(lst).localname+(ext.get('uri') or '')[:9]
        part=rels.get(e.get(R))
        if part not in z.namelist(): out[e.get('cacheId')]=(where,'missing'); continue
        root=etree.fromstring(z.read(part))
        for a in ('invalid','refreshOnLoad','upgradeOnRefresh',R): root.attrib.pop(a,None)
        out[e.get('cacheId')]=(where,etree.tostring(root,method='c14n',exclusive=True))
    return out
a=caches(sys.argv[1]); b=caches(sys.argv[2])
print(sorted((k,a[k][0]) for k in a), sorted(k for k in b if a.get(k)!=b[k]), len(openpyxl.load_workbook(sys.argv[1]).sheetnames))
