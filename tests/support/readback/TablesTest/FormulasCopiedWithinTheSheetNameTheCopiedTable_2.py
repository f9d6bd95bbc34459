# Run by tests/engine/features/TablesTest.cpp, on LibreOffice's csv of the saved file: the sums of the tables.
import sys,csv
rows=list(csv.reader(open(sys.argv[1])))
print([rows[r][c] for r,c in ((0,5),(19,5),(9,5),(0,14),(29,5),(9,21))])
