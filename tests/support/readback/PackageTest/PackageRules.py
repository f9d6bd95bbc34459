# The parts of the package argv[1] without a content type and the internal targets that do not exist.
import zipfile,sys,posixpath,xml.etree.ElementTree as E
z = zipfile.ZipFile(sys.argv[1]); names = set(z.namelist())
ct = E.fromstring(z.read('[Content_Types].xml'))
d = {e.get('Extension').lower() for e in ct if e.tag.endswith('Default')}
o = {e.get('PartName') for e in ct if e.tag.endswith('Override')}
bad = [n for n in names if n != '[Content_Types].xml' and '/' + n not in o and n.rsplit('.', 1)[-1].lower() not in d]
for n in names:
  if n.endswith('.rels'):
    base = posixpath.dirname(posixpath.dirname(n))
    for r in E.fromstring(z.read(n)):
      t = posixpath.normpath(posixpath.join(base, r.get('Target')))
      if r.get('TargetMode') != 'External' and t not in names: bad.append(t)
print(bad)
