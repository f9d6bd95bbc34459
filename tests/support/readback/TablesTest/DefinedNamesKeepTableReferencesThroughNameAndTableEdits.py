# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's csv of the saved file.
import sys
rows=open(sys.argv[1]).read().splitlines()
print([r.split(',')[5] for r in rows[:2]])
