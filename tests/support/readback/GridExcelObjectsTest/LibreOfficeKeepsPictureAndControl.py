# Whether the xlsx argv[1] holds a picture, and a control (its properties, ActiveX or VML part).
import sys, zipfile; n = zipfile.ZipFile(sys.argv[1]).namelist(); print(any(x.startswith('xl/media/') for x in n), any('ctrlProp' in x or 'activeX' in x or 'vmlDrawing' in x for x in n))
