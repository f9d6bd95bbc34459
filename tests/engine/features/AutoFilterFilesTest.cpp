// AutoFilter column settings of an xls file: each AUTOFILTER12 record goes to the AutoFilter it
// names, the sheet's own or a custom view's, and comes back there when the file is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder AutoFilterFixture("engine/features");

std::string Where(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, AutoFilterFixture("view_filters_dump.py").string(), file.string()});
}

// view_filters.xls: in the sheet's AutoFilter block the records for column 0 (the sheet's own
// filter) and column 2 (naming a view the sheet lacks); inside the custom view the one for column 1,
// and at the end of the sheet one for column 3 that names the view.
TEST(AutoFilterFiles, ColumnSettingsGoToTheAutoFilterTheyName) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    ASSERT_EQ(Where(AutoFilterFixture("view_filters.xls")), "sheet 0\nsheet 2\nview 1\nsheet 3\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(AutoFilterFixture("view_filters.xls").string()));
    const fs::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(Where(saved), "sheet 0\nview 1\nview 3\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd")) {
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("AutoFilterFilesTest/ColumnSettingsGoToTheAutoFilterTheyName.py", saved),
            "East 30.0\n");
    }
}

} // namespace
