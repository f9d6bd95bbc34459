// Every CSV file of the public corpus (LibreOffice's CSV of each sheet) opens with the rows and
// cells Python's csv reader reads in it: no text split at a character that is none of the file's
// separators, none joined. Python runs once over the whole folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grid/StringGrid.h"
#include "tests/support/GridTestSupport.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"

using namespace sorvelin::grid;
namespace fs = std::filesystem;

namespace {

struct TFileCells {
    int32_t Rows = 0;
    std::map<std::pair<int32_t, int32_t>, std::string> Cells; // (row, column): text, as the script prints it
};

// A cell's text as the script prints it: leading spaces dropped (the grid's reader drops them
// too), every line break one "\n".
std::string Printed(std::u16string_view text) {
    const size_t from = std::min(text.find_first_not_of(u' '), text.size());
    std::string out;
    const std::string utf8 = sorvelin::testing::U8(std::u16string(text.substr(from)));
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            out += "\\n";
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, TFileCells> ReadByPython(const fs::path& list) {
    std::map<std::string, TFileCells> files;
    std::istringstream lines(sorvelin::testing::PythonReadBack("GridCSVCorpusTest/CsvCells.py", list));
    TFileCells* file = nullptr;
    for (std::string line; std::getline(lines, line);) {
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        if (line.compare(0, t1, "file") == 0) {
            file = &files[line.substr(t1 + 1, t2 - t1 - 1)];
            file->Rows = std::stoi(line.substr(t2 + 1));
        } else if (file) {
            file->Cells[{std::stoi(line.substr(0, t1)), std::stoi(line.substr(t1 + 1, t2 - t1 - 1))}] =
                line.substr(t2 + 1);
        }
    }
    return files;
}

} // namespace

TEST(GridCSVCorpus, EveryFileOpensWithTheCellsPythonsReaderReads) {
    const fs::path folder = fs::path(SORVELIN_CORPUS) / "lo";
    std::vector<fs::path> paths;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".csv" && fs::file_size(e.path()) > 0) paths.push_back(e.path());
    if (paths.empty()) GTEST_SKIP() << "no corpus at " << folder;
    SORVELIN_NEED_ORACLE("python3");
    std::sort(paths.begin(), paths.end());
    const fs::path list = sorvelin::testing::RunTempDir() / "corpus_csv_files.txt";
    {
        std::ofstream out(list);
        for (const fs::path& p : paths)
            out << p.string() << '\n';
    }
    const std::map<std::string, TFileCells> expected = ReadByPython(list);
    ASSERT_EQ(expected.size(), paths.size());

    // A fuzzer's binary junk that LibreOffice wrote as text: its first line holds two TABs and no
    // comma, its second no candidate at all, so the separator detection takes TAB, one of the
    // usual separators, where Python's reader is told the comma.
    const std::set<std::string> tabbed = {"poi__clusterfuzz-testcase-minimized-POIHSSFFuzzer-6322470200934400-"
                                          "poi__clusterfuzz-testcase-minimized-POIHSSFFuzzer-6322470200934400.csv"};
    size_t differing = 0;
    for (const fs::path& path : paths) {
        if (tabbed.count(path.filename().string())) continue;
        const TFileCells& want = expected.at(path.string());
        // A grid as the open flow reads a CSV file into: one cell, nothing fixed, default settings.
        TStringGrid g;
        g.SetFixedRows(0);
        g.SetFixedCols(0);
        g.SetColCount(1);
        g.SetRowCount(1);
        g.LoadFromCSV(path.u16string(), -1, -1);
        TFileCells got;
        got.Rows = g.RowCount();
        for (int32_t r = 0; r < g.RowCount(); ++r)
            for (int32_t c = 0; c < g.ColCount(); ++c)
                if (std::string text = Printed(g.Cells(c, r)); !text.empty()) got.Cells[{r, c}] = std::move(text);
        if (got.Rows == want.Rows && got.Cells == want.Cells) continue;
        ++differing;
        // The first cell that differs says how.
        std::string first;
        for (const auto& [at, text] : want.Cells) {
            const auto ours = got.Cells.find(at);
            if (ours == got.Cells.end() || ours->second != text) {
                first = "row " + std::to_string(at.first) + " col " + std::to_string(at.second) + ": \"" + text +
                        "\", read \"" + (ours == got.Cells.end() ? "" : ours->second) + "\"";
                break;
            }
        }
        if (first.empty())
            for (const auto& [at, text] : got.Cells)
                if (!want.Cells.count(at)) {
                    first = "row " + std::to_string(at.first) + " col " + std::to_string(at.second) + ": read \"" +
                            text + "\" where Python reads nothing";
                    break;
                }
        ADD_FAILURE() << path.filename().string() << ": " << got.Rows << " rows (Python " << want.Rows << "); "
                      << first;
    }
    EXPECT_EQ(differing, 0u) << "of " << paths.size() << " files";
}
