// Files and texts shaped to exhaust the engine: drawings nested thousands of levels deep (made from
// files other programs wrote by make_nested_files.py) and a cell text of megabytes of commas. Each
// runs in a child process under a bound of memory and time, so that a crash or a hang fails the
// test instead of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/api/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::RunBounded;

namespace {

const std::filesystem::path NestingFixtures = SORVELIN_FIXTURES;

// The file the generator makes: "xlsx" or "xls" (from LibreOffice's lo_shapes.xls) nested so deep.
std::filesystem::path Nested(const TempFolder& folder, const std::string& kind, std::int32_t depth) {
    const std::filesystem::path path = folder.Path / ("nested" + std::to_string(depth) + "." + kind);
    std::vector<std::string> arguments = {sorvelin::testing::kPython3,
                                          (NestingFixtures / "engine/api/make_nested_files.py").string(), kind,
                                          path.string(), std::to_string(depth)};
    if (kind == "xls") arguments.push_back((NestingFixtures / "engine/drawing/lo_shapes.xls").string());
    EXPECT_EQ(sorvelin::testing::RunProgram(arguments), "");
    return path;
}

constexpr int Opened = 0, DamagedFile = 1, OtherError = 2;

// Opens the file in a bounded child: the damaged-file error, another error, or opened (then `then`
// runs on it and its result is the child's).
sorvelin::testing::TChildOutcome OpenBounded(const std::filesystem::path& path,
                                             const std::function<int(TXlsFile&)>& then = {}) {
    return RunBounded(
        [&] {
            TXlsFile file;
            try {
                file.OpenFileDefault(ToUtf16(path.string()));
            } catch (const EDevuRerXlsAdapterException& e) {
                return e.ErrorCode() == 4 ? DamagedFile : OtherError;
            } catch (const Exception&) {
                return OtherError;
            }
            return then ? then(file) : Opened;
        },
        2048, 120);
}

// 3,000 group shapes in one another around one shape (an xlsx of a few kB) and 70,000 Office Art
// containers in one another in an xls's drawing group: each once overflowed the stack and took the
// program down. Past the nesting bound they are a damaged file, found at once.
TEST(HostileInputs, DrawingsNestedThousandsDeepAreADamagedFile) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    for (const auto& [kind, depth] : {std::pair<std::string, std::int32_t>{"xlsx", 3000}, {"xls", 70000}}) {
        const auto outcome = OpenBounded(Nested(folder, kind, depth));
        EXPECT_TRUE(outcome.InTime) << kind;
        EXPECT_EQ(outcome.ExitCode, DamagedFile) << kind;
        EXPECT_LT(outcome.MaxRssMb, 500) << kind;
    }
}

// Nesting below the bound is a file like any other: the xls opens with LibreOffice's shapes, and the
// xlsx's shape comes back from a save inside all its groups, as lxml reads the saved drawing.
TEST(HostileInputs, DrawingsNestedBelowTheBoundOpenAndSave) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xlsx";
    const auto xlsx = OpenBounded(Nested(folder, "xlsx", 200), [&](TXlsFile& file) {
        if (file.GetObjectCount() != 1) return OtherError;
        file.SaveFile(ToUtf16(saved.string()), TFileFormats::Xlsx, u',', TEncoding::UTF8());
        return Opened;
    });
    EXPECT_EQ(xlsx.ExitCode, Opened);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("HostileInputsTest/DrawingsNestedBelowTheBoundOpenAndSave.py", saved),
              "[200]\n");

    const auto xls = OpenBounded(Nested(folder, "xls", 200), [](TXlsFile& file) {
        TXlsFile original;
        original.OpenFileDefault(ToUtf16((NestingFixtures / "engine/drawing/lo_shapes.xls").string()));
        return file.GetObjectCount() == original.GetObjectCount() && file.GetObjectCount() > 0 ? Opened : OtherError;
    });
    EXPECT_EQ(xls.ExitCode, Opened);
}

// What a CSV with one unclosed quote gives: a cell of megabytes of commas, typed as Save Excel types
// it. Longer than a cell holds, it is text at once (thousands separators were once taken out one at
// a time: 20 MB took minutes), and the save refuses it.
TEST(HostileInputs, MegabytesOfCommasAreTypedAtOnce) {
    const auto outcome = RunBounded(
        [] {
            TXlsFile file(1, true);
            file.SetCellFromString(1, 1, TRichString(u"1" + std::u16string(20'000'000, u',')), -1, {});
            std::int32_t xf = 0;
            const TCellValue value = file.GetCellValue(1, 1, xf);
            return value.IsString() && value.ToString().size() == 20'000'001 ? 0 : 1;
        },
        2048, 30);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
}

} // namespace
