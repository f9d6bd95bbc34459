# The creation and last-save times olefile reads from the property sets of argv[1].
import olefile,sys; m=olefile.OleFileIO(sys.argv[1]).get_metadata(); print(m.create_time, m.last_saved_time)
