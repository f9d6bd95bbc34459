#!/usr/bin/python3
"""Writes a regression input of the property-set target (fuzz/corpus/ole2_properties/): a summary
property set whose last-printed time lies past the year 9999, beside a title.

usage: make_property_set_seeds.py [CORPUS_DIR]
"""
import os
import struct
import sys
import uuid

SUMMARY = uuid.UUID('F29F85E0-4FF9-1068-AB91-08002B27B3D9').bytes_le


def property_set(props):
    table = b''
    values = b''
    start = 8 + 8 * len(props)
    for pid, value in props:
        table += struct.pack('<II', pid, start + len(values))
        values += value
    section = struct.pack('<II', 8 + len(table) + len(values), len(props)) + table + values
    header = b'\xfe\xff\x00\x00' + struct.pack('<I', 0x20005) + b'\x00' * 16 + struct.pack('<I', 1)
    return header + SUMMARY + struct.pack('<I', 48) + section


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus',
                                                               'ole2_properties')
    props = [(2, struct.pack('<II', 30, 4) + b'abc\x00'), (11, struct.pack('<IQ', 64, 0x7FFFFFFFFFFFFFFF))]
    with open(os.path.join(out, 'filetime_past_year_9999'), 'wb') as f:
        f.write(property_set(props))


if __name__ == '__main__':
    main()
