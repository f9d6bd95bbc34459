# The BIFF8 function table xlrd publishes: id, name, fewest and most arguments, a line each.
from xlrd.formula import func_defs
for k, v in sorted(func_defs.items()):
    print(k, v[0], v[1], v[2])
