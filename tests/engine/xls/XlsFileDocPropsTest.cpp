// Document properties through the workbook object: the property sets kept
// beside an xls workbook, the core and extended parts a change builds from
// them, custom properties and their removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/Ole2File.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::LoadModelSheets;
using sorvelin::engine::test::TempFolder;

namespace {

// A workbook whose kept storage is that of a property-set fixture, as an xls open leaves it.
void LoadWithKeptStorage(TXlsFile& file, const char* fixture) {
    LoadModelSheets(file, 1);
    std::ifstream in(std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "docprops" / fixture, std::ios::binary);
    TXlsFileInside::KeptStorage(file).assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(file.GetKeptStorage().empty());
}

TEST(XlsFileDocProps, KeptSetsAnswerUntilAChangeCopiesThemIntoTheParts) {
    TXlsFile file;
    LoadWithKeptStorage(file, "gnumeric.xls");
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Title), u"Quarterly caf\u00e9 report");
    EXPECT_EQ(file.GetDocumentPropertyById(property_ids::Category), u"Finance");
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Company), u"Acme & Sons");
    EXPECT_EQ(file.GetDocumentPropertyById(999), u"");
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::FileProps(file).Core, nullptr);

    file.SetDocumentCoreProperty(property_ids::Subject, u"S");
    ASSERT_NE(sorvelin::engine::TXlsFileInside::FileProps(file).Core, nullptr);
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Subject), u"S");
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Title), u"Quarterly caf\u00e9 report");
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Company), u"Acme & Sons");
    // The kept sets themselves are unchanged.
    EXPECT_EQ(file.GetDocumentPropertyById(property_ids::Subject), u"Sales figures");

    // An id without a member changes nothing; ids list the parts' non-empty members.
    file.SetDocumentCoreProperty(property_ids::EditTime, u"x");
    const std::vector<TPropertyId> ids = file.GetDocumentPropertyIds(true);
    EXPECT_NE(std::find(ids.begin(), ids.end(), property_ids::Subject), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), property_ids::EditTime), ids.end());

    file.SetDocumentCoreProperty(property_ids::Created, u"2020-01-02T03:04:05Z");
    EXPECT_TRUE(file.GetKeepCreatedDate());
    EXPECT_FALSE(file.GetKeepModifiedDate());
}

TEST(XlsFileDocProps, CustomPropertiesComeFromTheUserDefinedSection) {
    TXlsFile file;
    LoadWithKeptStorage(file, "lo.xls");
    const std::vector<std::u16string> names = file.GetCustomDocumentPropertyNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"Client"), names.end());
    EXPECT_EQ(file.GetCustomDocumentProperty(u"Client").Value, u"Acme Ltd");
    const TDocumentCustomProperty missing = file.GetCustomDocumentProperty(u"Nope");
    EXPECT_EQ(missing.Kind, TCustomPropertyKind::Other);
    EXPECT_EQ(missing.Value, u"");

    // An empty value removes the property whatever the case of its name.
    file.SetCustomDocumentProperty(u"CLIENT", TCustomPropertyKind::LpwStr, u"", 0);
    EXPECT_EQ(file.GetCustomDocumentProperty(u"Client").Value, u"");
    file.SetCustomDocumentProperty(u"New", TCustomPropertyKind::LpwStr, u"v", 100);
    EXPECT_EQ(file.GetCustomDocumentProperty(u"New").Value, u"v");
}

TEST(XlsFileDocProps, RemovingDropsThePartsAndTheKeptSets) {
    TXlsFile file;
    LoadWithKeptStorage(file, "gnumeric.xls");
    file.SetDocumentCoreProperty(property_ids::Subject, u"S");
    EXPECT_FALSE(file.GetDocumentPropertyIds(false).empty());
    file.RemoveDocumentProperties();
    EXPECT_TRUE(file.GetDocumentPropertyIds(false).empty());
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Title), u"");
    TMemoryStream kept(file.GetKeptStorage());
    auto ole = TOle2File::Create(kept);
    EXPECT_FALSE(ole->SelectStreamEx(u"\005SummaryInformation", true));
    EXPECT_TRUE(ole->SelectStreamEx(u"Workbook", true));
}

// Summary sets (olefile over a LibreOffice file) with an id 0 where it is no dictionary: a plain
// value after the title and the author, or listed first at the title's own offset in a set
// without a code page (two ids sharing one value). Each set reads whole.
TEST(XlsFileDocProps, APlainIdZeroInTheSummarySetKeepsTheAuthor) {
    for (const char* name : {"id_zero.xls", "shared_value.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(
            ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "docprops" / name).string()));
        EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Author), u"Ana N\u00fa\u00f1ez");
        EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Title), u"Quarterly caf\u00e9 report");
        const std::vector<TPropertyId> ids = file.GetDocumentPropertyIds(false);
        EXPECT_EQ(std::find(ids.begin(), ids.end(), 0), ids.end());

        TempFolder folder;
        const auto saved = folder.Path / "saved.xlsx";
        file.SaveFileDefault(ToUtf16(saved.string()));
        if (!sorvelin::testing::HaveOracle("python3-openpyxl")) continue;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileDocPropsTest/APlainIdZeroInTheSummarySetKeepsTheAuthor.py",
                                                    saved),
                  "Ana N\u00fa\u00f1ez|Quarterly caf\u00e9 report");
    }
}

} // namespace
