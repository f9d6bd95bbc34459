# Whether a drawing part of the xlsx argv[1] holds a shape, picture, group or connector.
import re,sys,zipfile
z=zipfile.ZipFile(sys.argv[1])
print(any(re.search(rb'<(\w+:)?(sp|pic|grpSp|cxnSp)[ >]', z.read(n)) for n in z.namelist() if re.match(r'xl/drawings/drawing\d+\.xml$', n)))
