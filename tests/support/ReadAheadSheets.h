#pragma once
// Sheets of some thousand rows that the tests of reading a sheet while its file loads share: the
// programs that write them, and the xls the engine saves of an xlsx.
#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "tests/support/ReadBack.h"

namespace sorvelin::engine::test {

// Writes with xlsxwriter the workbook file: a sheet of some thousand rows (numbers, texts repeated
// down a column, dates, zeros and blanks with formats), and what the kind names ("zeros hidden",
// "1904", "second sheet opens", "merged", "formula", "runs", "rows out of order"); what the
// program printed, nothing when it went well.
inline std::string Workbook(const std::filesystem::path& file, const std::string& kind = "") {
    return sorvelin::testing::PythonReadBack("ReadAheadSheets/Workbook.py", file, kind);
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

// Moves, in the xls file's first sheet, the first cell of the fifth row after the last cell of the
// tenth (the stream keeps its size: the sheets stay where they are); "moved\n" when it did.
inline std::string XlsRowOutOfOrder(const std::filesystem::path& file) {
    return sorvelin::testing::PythonReadBack("ReadAheadSheets/XlsRowOutOfOrder.py", file);
}

} // namespace sorvelin::engine::test
