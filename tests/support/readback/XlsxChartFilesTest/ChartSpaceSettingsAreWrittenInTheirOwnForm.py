# Run by tests/engine/features/XlsxChartFilesTest.cpp.
import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read("xl/charts/chart1.xml").decode())
