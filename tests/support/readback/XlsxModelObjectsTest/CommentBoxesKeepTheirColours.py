# Run by tests/engine/xlsx/XlsxModelObjectsTest.cpp.
import zipfile,sys;from lxml import etree;z=zipfile.ZipFile(sys.argv[1]);v=etree.fromstring(z.read([p for p in z.namelist() if p.endswith('.vml')][0]));[print(s.get('fillcolor'),s.get('filled'),s.get('strokecolor'),'hidden' if 'visibility:hidden' in s.get('style') else 'shown') for s in v.iter('{urn:schemas-microsoft-com:vml}shape')]
