# Run by tests/engine/features/TablesTest.cpp: what LibreOffice computes in cell T20 of the first sheet of
# each file, recalculating on load, as "file value" lines.
import csv, os, subprocess, sys, tempfile
work = tempfile.mkdtemp()
os.makedirs(os.path.join(work, 'p', 'user'))
with open(os.path.join(work, 'p', 'user', 'registrymodifications.xcu'), 'w') as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?><oor:items xmlns:oor="http://openoffice.org/2001/registry">'
            '<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" '
            'oor:op="fuse"><value>0</value></prop></item></oor:items>')
subprocess.run(['soffice', '-env:UserInstallation=file://' + work + '/p', '--headless', '--convert-to', 'csv',
                '--outdir', work] + sys.argv[1:], capture_output=True)
for path in sys.argv[1:]:
    name = os.path.basename(path)
    rows = list(csv.reader(open(os.path.join(work, os.path.splitext(name)[0] + '.csv'), encoding='utf-8')))
    value = rows[19][19] if len(rows) > 19 and len(rows[19]) > 19 else ''
    print(name, value)
