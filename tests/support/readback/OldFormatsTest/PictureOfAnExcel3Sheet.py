# Run by tests/engine/api/OldFormatsTest.cpp.
import os as _os
_here = _os.path.abspath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), '..', '..', '..', '..'))
import runpy, sys
sys.argv = ['', 'pictures', sys.argv[1]]
runpy.run_path(_here + '/tests/engine/drawing/office_art_read_back.py', run_name='__main__')
