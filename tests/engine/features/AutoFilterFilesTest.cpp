// AutoFilter column settings of an xls file: each AUTOFILTER12 record goes to the AutoFilter it
// names, the sheet's own or a custom view's, and comes back there when the file is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFileInside.h"
#include "engine/foundation/Utf16.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::RunCommand;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name) {
    return fs::path(SORVELIN_FIXTURES) / "engine" / "features" / name;
}

std::string Where(const fs::path& file) {
    return RunCommand(std::string(sorvelin::testing::kPython3) + " '" + Fixture("view_filters_dump.py").string() +
                      "' '" + file.string() + "'");
}

// view_filters.xls: in the sheet's AutoFilter block the records for column 0 (the sheet's own
// filter) and column 2 (naming a view the sheet lacks); inside the custom view the one for column 1,
// and at the end of the sheet one for column 3 that names the view.
TEST(AutoFilterFiles, ColumnSettingsGoToTheAutoFilterTheyName) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    ASSERT_EQ(Where(Fixture("view_filters.xls")), "sheet 0\nsheet 2\nview 1\nsheet 3\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("view_filters.xls").string()));
    const fs::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(Where(saved), "sheet 0\nview 1\nview 3\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd")) {
        EXPECT_EQ(sorvelin::engine::test::Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                                                 "print(s.cell_value(3,0),s.cell_value(3,1))",
                                                 saved),
                  "East 30.0\n");
    }
}

} // namespace
