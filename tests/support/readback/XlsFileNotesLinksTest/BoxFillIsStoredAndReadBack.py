# Run by tests/engine/api/XlsFileNotesLinksTest.cpp.
import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);t=' '.join(z.read(n).decode().lower().replace(chr(34),'') for n in z.namelist() if n.endswith('.vml'));print('fillcolor=red' in t or 'fillcolor=#ff0000' in t)
