#!/usr/bin/env python3
"""Makes corpus/embedded_objects_save/legacy_group_controls.xlsx (and its copy in corpus/xlsx_load) from
activex_controls.xlsx beside it: the first two ActiveX controls' legacy shapes go into a group of the legacy
drawing, as the test fixture of grouped buttons does."""
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "engine", "xlsx"))
from make_legacy_group_buttons import copy_grouped  # noqa: E402

CORPUS = os.path.join(ROOT, "fuzz", "corpus")
OUT = os.path.join(CORPUS, "embedded_objects_save", "legacy_group_controls.xlsx")
copy_grouped(os.path.join(CORPUS, "embedded_objects_save", "activex_controls.xlsx"), OUT,
             group_id="_x0000_s1030", left=60, top=15, width=120, height=30, step=60)
shutil.copyfile(OUT, os.path.join(CORPUS, "xlsx_load", "legacy_group_controls.xlsx"))
