# Run by tests/engine/api/CorpusXlsSaveTest.cpp.
# "name<TAB>sheets" of every file of the list that xlrd reads, "name<TAB>-why" of the others.
import sys,xlrd
for p in open(sys.argv[1]).read().split('\n'):
    if not p: continue
    try:
        print(p, xlrd.open_workbook(p, on_demand=True).nsheets, sep='\t')
    except Exception as e:
        print(p, '-' + repr(e).replace('\n', ' '), sep='\t')
