# The parts, content types, relationships and theme of the theme package argv[1].
import sys, zipfile, posixpath
z = zipfile.ZipFile(sys.argv[1])
print(sorted(z.namelist()))
ct = z.read("[Content_Types].xml").decode()
print("themeManager+xml" in ct, "theme+xml" in ct)
print(z.read("_rels/.rels").decode().split("<Relationship ")[1])
print(z.read("xl/theme/theme/_rels/themeManager.xml.rels").decode().split("<Relationship ")[1])
print(z.read("xl/theme/theme1.xml").decode())
