#pragma once
// Helpers the grid tests share: grids filled from tables of texts, temporary files and
// folders, whole-file reads and writes, and a quiet user interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "grid/StringGrid.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"
#include "tests/support/PlatformTestSupport.h"

namespace sorvelin::testing {

using TTable = std::vector<std::vector<std::u16string>>;

// Sizes the grid to the rows of texts (as wide as the widest row) and fills it; the fixed rows
// and columns stay as they are.
inline void FillCells(grid::TStringGrid& g, const TTable& rows) {
    size_t cols = 1;
    for (const auto& r : rows)
        cols = std::max(cols, r.size());
    g.SetColCount(static_cast<int32_t>(cols));
    g.SetRowCount(std::max<int32_t>(1, static_cast<int32_t>(rows.size())));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            g.SetCells(static_cast<int32_t>(c), static_cast<int32_t>(r), rows[r][c]);
}

// A grid without a fixed column and with fixedRows fixed rows holding the rows of texts.
inline void Fill(grid::TStringGrid& g, const TTable& rows, int fixedRows = 0) {
    FillCells(g, rows);
    g.SetFixedCols(0);
    g.SetFixedRows(fixedRows);
}

// The grid's cells, row by row.
inline TTable Rows(const grid::TStringGrid& g) {
    TTable out;
    for (int32_t r = 0; r < g.RowCount(); ++r) {
        out.emplace_back();
        for (int32_t c = 0; c < g.ColCount(); ++c)
            out.back().push_back(g.Cells(c, r));
    }
    return out;
}

inline std::string U8(const std::u16string& s) {
    return platform::Utf16ToUtf8(s);
}
inline std::u16string U16(const std::string& s) {
    return platform::Utf8ToUtf16(s);
}

// How often `what` stands in s, overlapping places counted.
inline size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder of this test run's own, made on first use and removed when the program ends.
inline std::filesystem::path RunTempDir() {
    static const TScratchDir dir;
    return dir.Path();
}

// "<run folder>/<prefix><rest>": nobody else can have made it or be waiting for the name.
inline std::filesystem::path TempPath(const std::string& prefix, const std::string& rest) {
    return RunTempDir() / (prefix + rest);
}

// Removes what the tests wrote when the program ends.
struct TTempPaths {
    std::vector<std::filesystem::path> Paths;
    ~TTempPaths() {
        std::error_code ec;
        for (const auto& p : Paths)
            std::filesystem::remove_all(p, ec);
    }
};
inline TTempPaths gTempPaths;

// A temporary file name that nothing stands at yet, removed when the program ends.
inline std::u16string TempFile(const std::string& prefix, const std::string& name) {
    const auto p = TempPath(prefix, "_" + name);
    std::filesystem::remove(p);
    gTempPaths.Paths.push_back(p);
    return platform::Utf8ToUtf16(p.string());
}

// A fresh, empty temporary folder, removed when the program ends.
inline std::filesystem::path TempDir(const std::string& prefix, const std::string& name) {
    const auto p = TempPath(prefix, "_" + name);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    gTempPaths.Paths.push_back(p);
    return p;
}

// A test with a temporary folder of its own for files it reads and writes.
class TTempFolderTest : public ::testing::Test {
protected:
    explicit TTempFolderTest(std::string prefix) : FPrefix(std::move(prefix)) {}
    void SetUp() override {
        FDir = TempPath(FPrefix, "");
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::u16string Path(const char* name) const { return platform::Utf8ToUtf16((FDir / name).string()); }
    void WriteBytes(const char* name, const std::string& bytes) const { WriteFile(FDir / name, bytes); }
    std::string ReadBytes(const char* name) const { return ReadFile(FDir / name); }
    std::string FPrefix;
    std::filesystem::path FDir;
};

// Answers every message with OK, cancels every dialog and form, and records the shell's "open".
struct TQuietUI : platform::IUserInterface {
    std::vector<std::u16string> Opened;
    platform::TModalResult MessageDlg(std::u16string_view, platform::TMsgDlgType, uint32_t) override {
        return platform::TModalResult::mrOk;
    }
    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>&) override { return false; }
    bool SaveFileDialog(const platform::TFileDialogOptions&, std::u16string&) override { return false; }
    platform::TModalResult ShowModal(platform::TModalForm&) override { return platform::TModalResult::mrCancel; }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view target) override {
        Opened.emplace_back(target);
        return true;
    }
};

// Installs a user interface for the lifetime of the object.
template <class TUI> struct TInstalledUI {
    TUI UI;
    TInstalledUI() { platform::SetUserInterface(&UI); }
    ~TInstalledUI() { platform::SetUserInterface(nullptr); }
};

} // namespace sorvelin::testing
