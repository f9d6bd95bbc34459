# Run by tests/engine/api/XlsFileNotesLinksTest.cpp.
import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;print(sorted((str(v.sqref),v.type,v.formula1) for v in s.data_validations.dataValidation))
