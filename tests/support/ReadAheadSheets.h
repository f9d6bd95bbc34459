#pragma once
// Sheets of some thousand rows that the tests of reading a sheet while its file loads share: the
// Python programs that write them, and the xls the engine saves of an xlsx.
#include <filesystem>
#include <string>

#include "engine/api/XlsFileInside.h"

namespace sorvelin::engine::test {

// Python lines (single quotes only) that write a sheet of some thousand rows into ws: numbers,
// texts repeated down a column, dates, zeros and blanks with formats.
inline constexpr const char* kRows = "for i in range(3000):\n"
                                     "    ws.write_number(i, 0, i * 1.5)\n"
                                     "    ws.write_string(i, 1, 'item %d' % (i % 40))\n"
                                     "    ws.write_number(i, 2, 40000 + i, day)\n"
                                     "    ws.write_number(i, 3, 0 if i % 3 else -i, two)\n"
                                     "    if i % 7 == 0: ws.write_blank(i, 4, None, two)\n"
                                     "    if i % 11 == 0: ws.write_string(i, 5, '  padded\\nline  ')\n";

inline std::string Workbook(const std::string& options, const std::string& extra) {
    return "import sys, xlsxwriter\n"
           "wb = xlsxwriter.Workbook(sys.argv[1]" +
           options +
           ")\n"
           "ws = wb.add_worksheet()\n"
           "day = wb.add_format({'num_format': 'yyyy-mm-dd'})\n"
           "two = wb.add_format({'num_format': '0.00'})\n" +
           std::string(kRows) + extra + "wb.close()\n";
}

// The xlsx file as the engine writes it in xls.
inline std::filesystem::path SavedAsXls(const std::filesystem::path& xlsx) {
    engine::TXlsFile xls;
    xls.OpenFileDefault(xlsx.u16string());
    std::filesystem::path out = xlsx;
    out.replace_extension(".xls");
    xls.SaveFileDefault(out.u16string());
    std::filesystem::remove(xlsx);
    return out;
}

// Python lines that move, in the xls file's first sheet, the first cell of the fifth row after
// the last cell of the tenth (the stream keeps its size: the sheets stay where they are).
inline constexpr const char* kXlsRowOutOfOrder =
    "import sys, olefile, struct\n"
    "ole = olefile.OleFileIO(sys.argv[1], write_mode=True)\n"
    "data = bytearray(ole.openstream('Workbook').read())\n"
    "recs = []; p = 0\n"
    "while p + 4 <= len(data):\n"
    "    rid, size = struct.unpack_from('<HH', data, p); recs.append((p, rid, size)); p += 4 + size\n"
    "bofs = [r for r in recs if r[1] == 0x809]\n"
    "sheet = [r for r in recs if r[0] > bofs[1][0]]\n"
    "cells = [r for r in sheet if r[1] in (0x203, 0xFD, 0x27E, 0x201, 0xBD, 0xBE)]\n"
    "row = lambda r: struct.unpack_from('<H', data, r[0] + 4)[0]\n"
    "moved = [r for r in cells if row(r) == 4][0]; after = [r for r in cells if row(r) == 9][-1]\n"
    "a, b = moved[0], moved[0] + 4 + moved[2]; end = after[0] + 4 + after[2]\n"
    "data[a:end] = data[b:end] + data[a:b]\n"
    "ole.write_stream('Workbook', bytes(data)); ole.close(); print('moved')\n";

} // namespace sorvelin::engine::test
