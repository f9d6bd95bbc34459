# Run by tests/engine/drawing/XlsFileImagesTest.cpp.
import openpyxl,sys; print(','.join(openpyxl.load_workbook(sys.argv[1]).sheetnames))
