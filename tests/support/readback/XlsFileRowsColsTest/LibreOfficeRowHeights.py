# Run by tests/engine/api/XlsFileRowsColsTest.cpp.
# LibreOffice's optimal heights of the file's first three rows, through its own programming interface
# (a conversion keeps the heights the file gives).
import os,subprocess,sys,tempfile,time,uno
from com.sun.star.beans import PropertyValue
d=tempfile.mkdtemp()
pipe='sorvelin_autofit_%d' % os.getpid()
office=subprocess.Popen(['/usr/bin/soffice','-env:UserInstallation=file://'+d+'/p','--headless','--invisible','--norestore','--accept=pipe,name=%s;urp;' % pipe],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)
local=uno.getComponentContext()
resolver=local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver',local)
for _ in range(600):
    try:
        ctx=resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        break
    except Exception:
        time.sleep(0.1)
desktop=ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop',ctx)
hidden=PropertyValue()
hidden.Name='Hidden'
hidden.Value=True
doc=desktop.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]),'_blank',0,(hidden,))
rows=doc.Sheets.getByIndex(0).Rows
for i in range(3): rows.getByIndex(i).OptimalHeight=True
print(*(rows.getByIndex(i).Height for i in range(3)))
doc.close(True)
desktop.terminate()
office.wait(timeout=60)
