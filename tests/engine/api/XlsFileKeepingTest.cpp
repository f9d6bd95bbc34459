// What an open and a save keep of workbooks other programs wrote (properties, tab colours,
// hashed passwords, defined names, workbook settings), hostile packages refused in bounded
// memory, and saving over read-only files, private files and symbolic links.
#include <gtest/gtest.h>

#include <functional>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder KeepingFixture("engine/xlsx");

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(XlsFileKeeping, XlsxSettingsSurviveOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(KeepingFixture("kept_settings.xlsx").string()));
    // Tab colours read through the API, an RGB one and a theme one.
    xls.SetActiveSheetIndex(1);
    EXPECT_EQ(xls.GetSheetTabColor(), TExcelColor::FromArgbWithTint(0xFF00B050, 0));
    xls.SetActiveSheetIndex(2);
    EXPECT_EQ(xls.GetSheetTabColor(), TExcelColor::FromThemeWithTint(static_cast<TThemeColor>(5), 0));
    // A name whose formula does not parse opens and refers to #REF!; the good one is kept.
    EXPECT_EQ(xls.GetNamedRange(u"Broken", 0).RangeFormula, u"=#REF!");
    EXPECT_EQ(xls.GetNamedRange(u"Rate", 0).RangeFormula, u"=First!$A$2");

    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    xls.SaveFileDefault(ToUtf16(saved.string()));
    const std::string original =
        sorvelin::testing::PythonReadBack("XlsFileKeepingTest/KeptFacts.py", KeepingFixture("kept_settings.xlsx"));
    ASSERT_NE(original.find("SHA-512"), std::string::npos) << original;
    // The saved file reads the same, but for the name that did not parse.
    std::string expected = original;
    expected.replace(expected.find("First!$A$1+((("), std::strlen("First!$A$1+((("), "#REF!");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileKeepingTest/KeptFacts.py", saved), expected);
}

TEST(XlsFileKeeping, XlsTabColourReachesXlsAndXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    // LibreOffice stores the second sheet's tab colour as a palette index (SHEETEXT).
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(KeepingFixture("kept_settings.xls").string()));
    xls.SetActiveSheetIndex(2);
    const TExcelColor tab = xls.GetSheetTabColor();
    ASSERT_EQ(tab.ColorType, TColorType::Indexed);

    TempFolder folder;
    fs::copy_file(KeepingFixture("kept_settings.xls"), folder.Path / "original.xls");
    xls.SaveFileDefault(ToUtf16((folder.Path / "as_xlsx.xlsx").string()));
    xls.SaveFileDefault(ToUtf16((folder.Path / "as_xls.xls").string()));
    // LibreOffice reads the saved xls as it reads the original; openpyxl reads both xlsx files.
    const sorvelin::testing::TProgramRun converted =
        sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx", folder.Path / "lo",
                                          {folder.Path / "original.xls", folder.Path / "as_xls.xls"});
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    const std::string original = sorvelin::testing::PythonReadBack(
        "XlsFileKeepingTest/XlsTabColourReachesXlsAndXlsx.py", folder.Path / "lo" / "original.xlsx");
    ASSERT_NE(original, "None\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileKeepingTest/XlsTabColourReachesXlsAndXlsx.py",
                                                folder.Path / "lo" / "as_xls.xlsx"),
              original);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileKeepingTest/XlsTabColourReachesXlsAndXlsx.py",
                                                folder.Path / "as_xlsx.xlsx"),
              "('indexed', " + std::to_string(tab.Index + 7) + ")\n");
}

TEST(XlsFileKeeping, DocumentPropertiesCrossFormats) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const fs::path docprops = fs::path(SORVELIN_FIXTURES) / "engine" / "docprops";
    // An xlsx keeps its core, extended and custom parts; an xls gives its property sets to the parts.
    for (const char* name : {"xlsxwriter.xlsx", "lo.xls"}) {
        TXlsFile xls;
        xls.OpenFileDefault(ToUtf16((docprops / name).string()));
        TempFolder folder;
        const fs::path saved = folder.Path / "saved.xlsx";
        xls.SaveFileDefault(ToUtf16(saved.string()));
        const std::string got =
            sorvelin::testing::PythonReadBack("XlsFileKeepingTest/DocumentPropertiesCrossFormats.py", saved);
        EXPECT_NE(got.find("custom\n"), std::string::npos) << name << ": " << got;
        EXPECT_EQ(got.find("DevuRer"), std::string::npos) << name << ": " << got;
        if (std::string(name) == "xlsxwriter.xlsx")
            EXPECT_EQ(got.substr(0, got.find('\n')),
                      sorvelin::testing::PythonReadBack("XlsFileKeepingTest/DocumentPropertiesCrossFormats.py",
                                                        docprops / name)
                          .substr(0, got.find('\n')));
        else
            EXPECT_EQ(got.rfind("Quarterly caf\u00e9 report |", 0), 0u) << got;
    }
}

// Opens the file in a child process and answers how it ended (0 opened, 1 the engine's error,
// 2 any other) and by how much its peak memory grew, in MB.
struct TBoundedOpen {
    int Outcome = -1;
    long GrowthMb = -1;
};

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

TBoundedOpen OpenInChild(const fs::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The peak counts from here: what the child shares with the test program is not the open's.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long before = StatusKb("VmRSS:");
        int outcome = 0;
        try {
            TXlsFile xls;
            xls.OpenFileDefault(ToUtf16(file.string()));
        } catch (const Exception&) {
            outcome = 1;
        } catch (...) {
            outcome = 2;
        }
        const long growth[2] = {outcome, (StatusKb("VmHWM:") - before) / 1024};
        [[maybe_unused]] const ssize_t put = ::write(fds[1], growth, sizeof growth);
        ::_exit(0);
    }
    ::close(fds[1]);
    long result[2] = {-1, -1};
    [[maybe_unused]] const ssize_t got = ::read(fds[0], result, sizeof result);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {static_cast<int>(result[0]), result[1]};
}

// A row's children other than its cells (an extension list) go back into the same row, a row
// without cells included.
TEST(XlsFileKeeping, RowExtensionsAreWrittenBack) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(KeepingFixture("row_children.xlsx").string()));
    TempFolder folder;
    const fs::path saved = folder.Path / "rows.xlsx";
    xls.SaveFileDefault(ToUtf16(saved.string()));
    // Each row of the saved sheet and whether it holds the kept note, then a cell as openpyxl reads it.
    const std::string rows =
        sorvelin::testing::PythonReadBack("XlsFileKeepingTest/RowExtensionsAreWrittenBack.py", saved);
    EXPECT_EQ(rows, "1 False\n2 True\n3 False\n4 True\nr2\n");
}

TEST(XlsFileKeeping, HostilePackagesStayInBoundedMemory) {
    struct TCase {
        const char* File;
        int Outcome;
    };
    // A part inflating 1000 to 1 past 100 MB, a string table of 19 million items declaring two
    // billion, and a 5 KB sheet whose array formula declares four million cells.
    for (const TCase& c : {TCase{"zip_bomb.xlsx", 1}, TCase{"sst_bomb.xlsx", 1}, TCase{"array_ref.xlsx", 0}}) {
        const TBoundedOpen result = OpenInChild(KeepingFixture(c.File));
        EXPECT_EQ(result.Outcome, c.Outcome) << c.File;
        EXPECT_GE(result.GrowthMb, 0) << c.File;
        EXPECT_LT(result.GrowthMb, 200) << c.File;
    }
}

TEST(XlsFileKeeping, ArrayFormulaRangeKeepsItsFormula) {
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(KeepingFixture("array_ref.xlsx").string()));
    EXPECT_TRUE(xls.GetCellValueNoXF(1, 1).IsFormula());
}

// Saving over what is already there: a read-only file stays as it was, with the error naming
// the chosen file; a private file keeps its permissions; a link keeps pointing at the file that
// gets the new content.
struct TSaveOutcome {
    bool Saved = false;
    std::string Error;
};

// beforeSave runs once the fixture is read (dropping privileges there keeps the test apart from
// where the tree lives: a private home folder stays readable).
TSaveOutcome SaveWorkbook(const fs::path& target, const std::function<void()>& beforeSave = {}) {
    TSaveOutcome outcome;
    try {
        TXlsFile xls;
        xls.AllowOverwritingFiles = true;
        xls.OpenFileDefault(ToUtf16(KeepingFixture("kept_settings.xlsx").string()));
        if (beforeSave) beforeSave();
        xls.SaveFileDefault(ToUtf16(target.string()));
        outcome.Saved = true;
    } catch (const Exception& e) {
        outcome.Error = e.what();
    }
    return outcome;
}

// The same in a child process running as the user nobody; the error travels back by a pipe.
TSaveOutcome SaveWorkbookAsNobody(const fs::path& target) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const TSaveOutcome outcome = SaveWorkbook(target, [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        });
        const std::string message = (outcome.Saved ? "1" : "0") + outcome.Error;
        [[maybe_unused]] const ssize_t put = ::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    TSaveOutcome outcome;
    outcome.Saved = !message.empty() && message[0] == '1';
    outcome.Error = message.empty() ? "no answer from the child" : message.substr(1);
    return outcome;
}

TEST(XlsFileKeeping, SavingOverReadOnlyPrivateAndLinkedFiles) {
    TempFolder folder;
    ::chmod(folder.Path.c_str(), 0777);
    const std::string old = "old content";
    auto make = [&](const char* name, mode_t mode, bool forNobody) {
        const fs::path path = folder.Path / name;
        std::ofstream(path) << old;
        if (forNobody) [[maybe_unused]]
            const int owned = ::chown(path.c_str(), 65534, 65534);
        ::chmod(path.c_str(), mode);
        return path;
    };
    auto modeOf = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };

    // Read-only, as root and as an ordinary user.
    const bool root = ::geteuid() == 0;
    for (const bool asNobody : {false, true}) {
        if (asNobody && !root) continue;
        const fs::path target = make(asNobody ? "nobody.xlsx" : "root.xlsx", 0444, asNobody);
        const TSaveOutcome outcome = asNobody ? SaveWorkbookAsNobody(target) : SaveWorkbook(target);
        EXPECT_FALSE(outcome.Saved) << target;
        EXPECT_NE(outcome.Error.find(target.string()), std::string::npos) << outcome.Error;
        EXPECT_EQ(outcome.Error.find(".sorvelin-"), std::string::npos) << outcome.Error;
        EXPECT_EQ(ReadAll(target), old);
        EXPECT_EQ(modeOf(target), 0444u);
    }
    EXPECT_EQ(folder.Names().size(), root ? 2u : 1u) << "no temporary file is left";

    // A private file keeps its permissions.
    const fs::path mine = make("private.xlsx", 0600, false);
    EXPECT_TRUE(SaveWorkbook(mine).Saved);
    EXPECT_EQ(modeOf(mine), 0600u);
    EXPECT_EQ(ReadAll(mine).substr(0, 2), "PK");

    // A link keeps pointing at the file, which gets the content.
    const fs::path pointed = make("pointed.xlsx", 0640, false);
    const fs::path link = folder.Path / "link.xlsx";
    fs::create_symlink(pointed.filename(), link);
    EXPECT_TRUE(SaveWorkbook(link).Saved);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(pointed).substr(0, 2), "PK");
    EXPECT_EQ(modeOf(pointed), 0640u);
}

} // namespace
