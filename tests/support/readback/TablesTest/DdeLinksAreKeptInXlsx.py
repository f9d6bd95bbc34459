# Run by tests/engine/features/TablesTest.cpp: the ddeLink elements of the external-link parts, the relationships
# parts beside those parts (a DDE link relates no part, so none), and whether openpyxl opens the workbook leaving its
# links aside (its reader of external links wants a target for every link, which a DDE link has not).
import re
import sys
import zipfile

import openpyxl

z = zipfile.ZipFile(sys.argv[1])
print(sorted(re.search(rb'<ddeLink [^>]*>', z.read(n)).group(0).decode() for n in z.namelist()
             if re.match(r'xl/externalLinks/externalLink\d+\.xml$', n)))
print(sorted(n for n in z.namelist() if n.startswith('xl/externalLinks/_rels/')))
print(openpyxl.load_workbook(sys.argv[1], keep_links=False).sheetnames != [])
