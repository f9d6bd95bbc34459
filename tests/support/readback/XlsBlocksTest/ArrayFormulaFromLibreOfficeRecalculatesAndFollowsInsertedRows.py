# Run by tests/engine/api/XlsBlocksTest.cpp.
import subprocess,sys;subprocess.run([sys.executable,sys.argv[2],'soffice',sys.argv[1]])
