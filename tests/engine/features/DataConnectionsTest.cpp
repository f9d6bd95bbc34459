// Data connections: the connections part of a file, read into the model and written back from it, in
// either namespace set; a package whose connections part is missing still opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxDataConnections.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const sorvelin::testing::TFixtureFolder ConnectionsFixture("engine/tables");

// An exact, case-sensitive search, so the expected fragments below also fix the order of the
// attributes and the spacing of the written XML.
bool Has(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

TEST(DataConnections, ThePartOfAFileReadsIntoTheModelAndWritesBackEqual) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ConnectionsFixture("connections.xlsx").string()));
    // The workbook keeps the part as text, and the loader builds the model from that text on
    // request. The test goes through both to reach the typed properties.
    const auto list = TXlsxDataConnectionLoader::Load(
        sorvelin::engine::TXlsFileInside::Workbook(file).Globals().KeptConnections, false);
    // The loader can return null, as it does for empty text, so this is asserted before the list
    // is used.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 3);
    const TDataConnection& db = list->GetItem(0);
    EXPECT_EQ(db.ConnectionType, 5);
    EXPECT_EQ(db.Credentials, TCredentialsMethod::None);
    // The model holds the plain character, while the XML has to write the ampersand as an entity.
    EXPECT_EQ(db.Description, u"Sales & costs");
    ASSERT_TRUE(db.DbProperties);
    EXPECT_EQ(db.DbProperties->CommandType, 3);
    const TDataConnection& web = list->GetItem(1);
    // These groups are optional and null when the connection lacks them, so they are asserted
    // before anything is read through them.
    ASSERT_TRUE(web.WebQueryProperties && web.Parameters);
    EXPECT_EQ(web.Interval, 15);
    EXPECT_EQ(web.WebQueryProperties->HtmlFormat, THtmlFormatKind::All);
    ASSERT_EQ(web.WebQueryProperties->Tables.Count(), 3);
    // The three tables cover the three forms an entry can take: a number, a name and a missing
    // value. They are written back as x, s and m elements in the same order, which the check on
    // the saved text below relies on.
    EXPECT_EQ(web.WebQueryProperties->Tables[0].Index, 2);
    EXPECT_EQ(web.WebQueryProperties->Tables[1].Name, u"Sales");
    EXPECT_FALSE(web.WebQueryProperties->Tables[2].Index.has_value());
    const TDataConnectionParameters& p = *web.Parameters;
    // Parameter values are optional, and a stored false or 0 is not the same as no value. The
    // first parameter holds false, and the third holds the integer 0 with no boolean at all.
    EXPECT_EQ(p[0].BooleanValue, false);
    EXPECT_EQ(p[1].ParameterType, TParameterKind::Cell);
    EXPECT_EQ(p[2].IntegerValue, 0);
    EXPECT_FALSE(p[2].BooleanValue.has_value());
    const TDataConnection& text = list->GetItem(2);
    ASSERT_TRUE(text.TextImportProperties);
    EXPECT_EQ(text.TextImportProperties->DecimalSeparator, u"."); // empty in the file
    EXPECT_EQ(text.TextImportProperties->FileType, TTextFileType::Dos);
    EXPECT_EQ(text.TextImportProperties->Qualifier, TTextQualifier::SingleQuote);
    EXPECT_EQ(text.TextImportProperties->TextFields[1].FieldType, TTextFieldType::Text);
    // The connection has two text fields, so index 2 is one past the end and throws.
    EXPECT_ENGINE_ERROR(text.TextImportProperties->TextFields[2], TEngineError::IndexOutOfBounds);

    const std::u16string saved = TXlsxDataConnectionWriter::Save(list.get(), false);
    EXPECT_TRUE(Has(saved, u"<tables count=\"3\"><x v=\"2\"/><s v=\"Sales\"/><m/></tables>")) << ToUtf8(saved);
    // A false or zero that is present must be written out. Treating it as a default would lose the
    // parameter's value.
    EXPECT_TRUE(Has(saved, u"boolean=\"0\"") && Has(saved, u"integer=\"0\""));
    // The first field has the default type and position and is written without attributes; the
    // second differs in both and shows them.
    EXPECT_TRUE(Has(saved, u"<textFields count=\"2\"><textField/><textField type=\"text\" position=\"3\"/>"));
    // The model's decimal separator is the default point, so the writer leaves the attribute out.
    EXPECT_FALSE(Has(saved, u"decimal="));
    EXPECT_FALSE(Has(saved, u"credentials=\"integrated\""));
    const auto again = TXlsxDataConnectionLoader::Load(saved, false);
    // Equality after a second load shows that the omitted defaults are restored on reading. Equal
    // lists must also have equal hash codes.
    EXPECT_TRUE(again->Equals(*list));
    EXPECT_EQ(again->GetHashCode(), list->GetHashCode());
}

TEST(DataConnections, DefaultsAndEdgesOfTheWriter) {
    // Empty text and null stand for each other: loading the one gives the other, and saving turns
    // it back.
    EXPECT_EQ(TXlsxDataConnectionLoader::Load(u"", false), nullptr);
    EXPECT_EQ(TXlsxDataConnectionWriter::Save(nullptr, false), u"");
    // A text connection without children is written with an empty dbPr; a default textPr stays empty.
    const auto list = TXlsxDataConnectionLoader::Load(
        u"<connections xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><connection id=\"1\" "
        u"name=\"q\" type=\"6\" refreshedVersion=\"3\"/><connection id=\"2\" type=\"6\" refreshedVersion=\"3\">"
        u"<textPr/></connection></connections>",
        false);
    ASSERT_EQ(list->Count(), 2);
    // The model records that the first connection has no database properties. The empty dbPr
    // element checked below is added by the writer and isn't stored in the model.
    EXPECT_FALSE(list->GetItem(0).DbProperties);
    const std::u16string saved = TXlsxDataConnectionWriter::Save(list.get(), false);
    EXPECT_TRUE(Has(saved, u"<connection id=\"1\" name=\"q\" type=\"6\" refreshedVersion=\"3\"><dbPr connection=\"\" "
                           u"command=\"\"/></connection>"))
        << ToUtf8(saved);
    // With a textPr present no empty dbPr is added, and the missing name isn't written as an empty
    // attribute.
    EXPECT_TRUE(Has(saved, u"<connection id=\"2\" type=\"6\" refreshedVersion=\"3\"><textPr/></connection>"));
    // Connections differing in one field, or in whether a value is present, are not equal.
    TDataConnection a, b;
    b.Description = u"x";
    EXPECT_FALSE(a.Equals(b));
    // Clearing the one changed field makes the two equal again, so nothing else about them
    // differed.
    b.Description.clear();
    EXPECT_TRUE(a.Equals(b));
    TDataConnectionParameter absent, zero;
    // Absent and 0 must differ, or a parameter set to zero would count as unchanged beside one
    // with no value.
    zero.IntegerValue = 0;
    EXPECT_FALSE(absent.Equals(zero));
}

// A strict part goes into a transitional package with the transitional namespace, and back.
TEST(DataConnections, ThePartFollowsTheNamespacesOfThePackage) {
    const std::u16string strict = u"<connections xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
                                  u"<connection id=\"4\" name=\"s\" type=\"1\" refreshedVersion=\"2\"/></connections>";
    const std::u16string transitional = ConnectionsTextFor(strict, false);
    EXPECT_TRUE(Has(transitional, u"xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""))
        << ToUtf8(transitional);
    EXPECT_FALSE(Has(transitional, u"<?xml"));
    // The converted text has to be loadable, not merely carry the other namespace, so it goes
    // through the loader too.
    const auto list = TXlsxDataConnectionLoader::Load(transitional, false);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetItem(0).Name, u"s");
    // Text that already has the requested namespace comes back exactly as it was.
    EXPECT_EQ(ConnectionsTextFor(strict, true), strict);
    EXPECT_TRUE(Has(ConnectionsTextFor(transitional, true), u"purl.oclc.org/ooxml/spreadsheetml/main"));
}

// Through a save the part is canonically the same; a relationship to a missing part is dropped.
TEST(DataConnections, FilesKeepTheirPartAndAMissingOneIsDropped) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path saved = folder.Path / "connections.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ConnectionsFixture("connections.xlsx").string()));
    file.SaveFileDefault(ToUtf16(saved.string()));
    // The script gets the saved file and the source, and compares the part of the one with that of
    // the other.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("DataConnectionsTest/FilesKeepTheirPartAndAMissingOneIsDropped.py",
                                                saved, ConnectionsFixture("connections.xlsx").string()),
              "True\n");

    const fs::path dropped = folder.Path / "missing.xlsx";
    TXlsFile missing;
    missing.OpenFileDefault(ToUtf16(ConnectionsFixture("missing_connections.xlsx").string()));
    // Opening succeeds although the part is absent, and the workbook simply keeps no connections
    // text.
    EXPECT_TRUE(sorvelin::engine::TXlsFileInside::Workbook(missing).Globals().KeptConnections.empty());
    // Saving has to work from that empty state as well, without writing a reference to a part that
    // isn't there.
    missing.SaveFileDefault(ToUtf16(dropped.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("DataConnectionsTest/FilesKeepTheirPartAndAMissingOneIsDropped_2.py",
                                                dropped),
              "False False\n");
}

} // namespace
} // namespace sorvelin::engine
