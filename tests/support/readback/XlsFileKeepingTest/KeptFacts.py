# Run by tests/engine/api/XlsFileKeepingTest.cpp.
# What openpyxl reads of the facts an open and a save must keep; the same program prints them
# for the original and for the saved file. (Hyperlinks of an xlsx are not read into the model yet.)
import sys, warnings; warnings.filterwarnings('ignore'); import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
p = wb.properties
print('props', p.title, p.subject, p.creator, p.keywords, p.description, p.lastModifiedBy, p.category)
for ws in wb.worksheets:
    c = ws.sheet_properties.tabColor
    print('tab', ws.title, c.rgb if c is not None and c.type == 'rgb' else (c.theme if c is not None else None))
    s = ws.protection
    print('sheet protection', ws.title, s.sheet, s.algorithmName, s.hashValue, s.saltValue, s.spinCount)
w = wb.security
print('book protection', w.lockStructure if w else None, w.workbookAlgorithmName if w else None,
      w.workbookHashValue if w else None, w.workbookSaltValue if w else None, w.workbookSpinCount if w else None)
print('code name', wb.code_name)
print('names', sorted((d.name, d.attr_text) for d in wb.defined_names.definedName))
