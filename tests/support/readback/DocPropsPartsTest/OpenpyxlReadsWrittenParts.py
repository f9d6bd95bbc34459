# The document properties openpyxl reads from the core and extended parts of the package argv[1].
import sys, zipfile
from openpyxl.packaging.core import DocumentProperties
from openpyxl.packaging.extended import ExtendedProperties
from openpyxl.xml.functions import fromstring
z = zipfile.ZipFile(sys.argv[1])
c = DocumentProperties.from_tree(fromstring(z.read('docProps/core.xml')))
a = ExtendedProperties.from_tree(fromstring(z.read('docProps/app.xml')))
print(c.title, c.creator, c.category, c.lastModifiedBy, c.created.year > 2000, c.modified == c.created)
print(a.Application, a.Manager, a.DocSecurity, a.AppVersion)
