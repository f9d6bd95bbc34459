/*
 * Runs each grid writer in a table against two awkward targets in a temporary folder. A read-only
 * file must raise EGridError and keep its bytes; a symbolic link must stay a link while the file
 * behind it takes the new text and keeps its mode. The table wraps each writer as one callable
 * taking a grid and a path, so a single loop covers them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "grid/GridRTFIO.h"
#include "grid/StringGrid.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
namespace fs = std::filesystem;

namespace {
class SafeOverwrite : public sorvelin::testing::TTempFolderTest {
protected:
    SafeOverwrite() : TTempFolderTest("sorvelin_overwrite_") {}
};

using TWriter = std::function<void(TStringGrid&, const std::u16string&)>;

// Every writer of the grid, as the export dialog calls it.
const std::pair<const char*, TWriter> kWriters[] = {
    {"CSV", [](TStringGrid& g, const std::u16string& f) { g.SaveToCSV(f, true); }},
    {"CSV append", [](TStringGrid& g, const std::u16string& f) { g.AppendToCSV(f, true); }},
    {"ASCII", [](TStringGrid& g, const std::u16string& f) { g.SaveToASCII(f, true); }},
    {"Fixed",
     [](TStringGrid& g, const std::u16string& f) {
         std::vector<int32_t> widths;
         g.SaveToFixed(f, widths);
     }},
    {"XML", [](TStringGrid& g, const std::u16string& f) { g.SaveToXML(f, u"L", u"R", nullptr, false); }},
    {"HTML", [](TStringGrid& g, const std::u16string& f) { g.SaveToHTML(f, false, true); }},
    {"RTF",
     [](TStringGrid& g, const std::u16string& f) {
         TGridRTFIO io;
         io.SetStringGrid(&g);
         io.SetGridStartCol(0);
         io.SetGridStartRow(0);
         io.Options().ExportOverwrite = TOverwriteMode::omAlways;
         io.ExportRTF(f);
     }},
};
} // namespace

TEST_F(SafeOverwrite, EveryWriterRefusesAReadOnlyFileAndWritesThroughALink) {
    TStringGrid g;
    sorvelin::testing::Fill(g, {{u"h"}, {u"value"}});
    for (const auto& [name, write] : kWriters) {
        SCOPED_TRACE(name);
        WriteBytes("ro.txt", "keep");
        ::chmod(sorvelin::testing::U8(Path("ro.txt")).c_str(), 0444);
        try {
            write(g, Path("ro.txt"));
            // Reached only if the writer returned without throwing; the failure is recorded and
            // the loop goes on.
            ADD_FAILURE() << "no error";
        } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), u"Cannot Create file " + Path("ro.txt") + u": Permission denied");
        }
        EXPECT_EQ(ReadBytes("ro.txt"), "keep");
        ::chmod(sorvelin::testing::U8(Path("ro.txt")).c_str(), 0644);
        fs::remove(sorvelin::testing::U8(Path("ro.txt")));

        // Resets what the previous writer left, so "value" found below must come from this one.
        WriteBytes("target.txt", "old");
        ::chmod(sorvelin::testing::U8(Path("target.txt")).c_str(), 0604);
        // The link from the previous round would make create_symlink throw; in the first round
        // there is none, and remove just returns false.
        fs::remove(sorvelin::testing::U8(Path("link.txt")));
        // The relative target resolves from the link's own folder, not the working directory.
        fs::create_symlink("target.txt", sorvelin::testing::U8(Path("link.txt")));
        write(g, Path("link.txt"));
        EXPECT_TRUE(fs::is_symlink(sorvelin::testing::U8(Path("link.txt"))));
        EXPECT_NE(ReadBytes("target.txt").find("value"), std::string::npos);
        const auto perms = fs::status(sorvelin::testing::U8(Path("target.txt"))).permissions();
        // 0604 is a mode a newly created file would hardly get by default, so a replaced target
        // would show here.
        EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
}
