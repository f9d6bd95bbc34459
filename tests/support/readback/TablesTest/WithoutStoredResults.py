# Run by tests/engine/features/TablesTest.cpp: copies the xlsx SOURCE to TARGET without the results its
# sheets store for their formulas, so that LibreOffice, which takes an xlsx's stored results as they are,
# computes them itself.
import re,sys,zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2],'w') as z:
    for n in src.namelist():
        data=src.read(n)
        if n.startswith('xl/worksheets/sheet'): data=re.sub(rb'(</f>)<v>[^<]*</v>',rb'\1',data)
        z.writestr(n,data)
