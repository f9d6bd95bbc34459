# Run by tests/platform/ReadBackTest.cpp: each argument in brackets, one a line, then the text of
# the file given first.
import sys
for a in sys.argv[1:]:
    print('[' + a + ']')
print(open(sys.argv[1], encoding='utf-8').read())
