# Each entry of the zip file argv[1]: name, compression, time and the UTF-8 name flag.
import zipfile,sys
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.compress_type, i.date_time, i.flag_bits & 0x800)
