# Run by tests/engine/api/XlsFileEncryptionTest.cpp.
import openpyxl,sys; s=openpyxl.load_workbook(sys.argv[1]).active; print([[c.value for c in r] for r in s.iter_rows()])
