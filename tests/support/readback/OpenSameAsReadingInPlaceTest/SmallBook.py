# A load benchmark's book made small: the module named argv[3] of the benchmarks' folder argv[1]
# makes its book of 3,000 rows in the folder argv[2].
import importlib
import sys

bench, out, module = sys.argv[1:4]
sys.path.insert(0, bench)
sys.argv = ['', '', out]
book = importlib.import_module(module)
book.ROWS = 3000
book.make_book()
