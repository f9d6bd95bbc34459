# Run by tests/engine/features/TablesTest.cpp.
import zipfile,sys,re
from lxml import etree
def parts(p):
    z=zipfile.ZipFile(p)
    out={}
    for n in sorted(z.namelist()):
        if re.match(r'xl/pivot(Tables/pivotTable|Cache/pivotCacheDefinition)[0-9]+[.]xml$',n):
            root=etree.fromstring(z.read(n))
            for a in ('invalid','refreshOnLoad','upgradeOnRefresh','{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'):
                root.attrib.pop(a,None)
            out[n]=etree.tostring(root,method='c14n',exclusive=True)
    return out
a=parts(sys.argv[1].replace('@',''))
b=parts(sys.argv[2])
print(len(a), len(b), sorted(k for k in a if a[k]!=b.get(k)))
