// What an xlsx file holds beyond its cells, read into the model rather than kept as text: the
// sheet's AutoFilter and protected ranges follow the API and range edits and go to xlsx and xls;
// formula texts come back as the file wrote them; comments of other writers load with their boxes;
// recent colours, formula flags and theme pictures are written back. The fixtures come from openpyxl and xlsxwriter
// (tests/fixtures/engine/xlsxmodel/make_fixtures.py); saved files are read back with lxml, openpyxl
// and LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "engine/api/XlsFile.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/ProtectionRecords.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder ModelFixture("engine/xlsxmodel");

std::string Saved(TXlsFile& file, const TempFolder& folder, const char* name) {
    const fs::path path = folder.Path / name;
    file.SaveFileDefault(ToUtf16(path.string()));
    return path.string();
}

std::string SheetObjects(const std::string& path) {
    return sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/SheetObjects.py", path);
}

TEST(XlsxModelObjects, AutoFilterIsTheSheetsOwnThroughApiAndEdits) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("filters_ranges.xlsx").string()));
    ASSERT_TRUE(file.HasAutoFilter());
    EXPECT_EQ(file.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 5, 3));
    EXPECT_TRUE(file.HasAutoFilterAt(1, 2));
    EXPECT_FALSE(file.HasAutoFilterAt(1, 4));
    // Saved as read: one element, with its criteria.
    EXPECT_EQ(SheetObjects(Saved(file, folder, "same.xlsx")),
              "filter A1:C5 [('1', ['East'])]\nrange Edit1 B2:C3 E1 CC1A\nname Data!$A$1:$C$5\n");

    // A row inserted above moves the filter and its name together.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 16384), 1, 1, 1, 2, 2, nullptr, 0, false);
    EXPECT_EQ(file.GetAutoFilterRange(), TXlsCellRange::Create(2, 1, 6, 3));
    EXPECT_EQ(SheetObjects(Saved(file, folder, "moved.xlsx")),
              "filter A2:C6 [('1', ['East'])]\nrange Edit1 B3:C4 E2 CC1A\nname Data!$A$2:$C$6\n");

    // A new filter starts without the old criteria; a removed one leaves neither element nor name.
    file.SetAutoFilter(3, 2, 3);
    EXPECT_EQ(SheetObjects(Saved(file, folder, "set.xlsx")),
              "filter B3:C3 []\nrange Edit1 B3:C4 E2 CC1A\nname Data!$B$3:$C$3\n");
    file.RemoveAutoFilter();
    EXPECT_FALSE(file.HasAutoFilter());
    EXPECT_EQ(SheetObjects(Saved(file, folder, "removed.xlsx")), "range Edit1 B3:C4 E2 CC1A\n");
}

TEST(XlsxModelObjects, ProtectedRangesGoThroughTheApi) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("filters_ranges.xlsx").string()));
    ASSERT_EQ(file.GetProtectedRangeCount(), 1);
    const TProtectedRange read = file.GetProtectedRange(1);
    EXPECT_EQ(read.Name, u"Edit1");
    ASSERT_EQ(read.Ranges.size(), 2u);
    EXPECT_EQ(read.Ranges[0], TXlsCellRange::Create(2, 2, 3, 3));

    TProtectedRange added;
    added.Name = u"Totals";
    added.Ranges = {TXlsCellRange::Create(7, 1, 7, 3)};
    file.AddProtectedRange(added);
    EXPECT_EQ(SheetObjects(Saved(file, folder, "added.xlsx")),
              "filter A1:C5 [('1', ['East'])]\nrange Edit1 B2:C3 E1 CC1A\nrange Totals A7:C7 None\n"
              "name Data!$A$1:$C$5\n");
    file.ClearProtectedRanges();
    EXPECT_EQ(SheetObjects(Saved(file, folder, "cleared.xlsx")),
              "filter A1:C5 [('1', ['East'])]\nname Data!$A$1:$C$5\n");
}

// An xls save holds the filter as AUTOFILTERINFO with its arrows and the name; LibreOffice shows
// it as the sheet's filter again.
TEST(XlsxModelObjects, AutoFilterOfAnXlsxGoesIntoAnXlsSave) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("filters_ranges.xlsx").string()));
    Saved(file, folder, "filters.xls");
    TXlsFile again;
    again.OpenFileDefault(ToUtf16((folder.Path / "filters.xls").string()));
    EXPECT_TRUE(again.HasAutoFilter());
    EXPECT_EQ(again.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 5, 3));
    EXPECT_EQ(again.GetProtectedRangeCount(), 1);
    // The arrows were lent to the save: the xlsx model has no drawing objects for them.
    EXPECT_EQ(file.GetObjectCount(), 0);

    std::string document;
    ASSERT_TRUE(sorvelin::engine::test::LibreOfficeFods(folder.Path, "filters.xls", document));
    EXPECT_NE(document.find("table:display-filter-buttons=\"true\""), std::string::npos);
    EXPECT_NE(document.find("table:target-range-address=\"Data.A1:Data.C5\""), std::string::npos);
}

// Formula text as Excel writes it: prefixes of newer functions, macro names in their own case,
// numbers in full unless they are too large or small for that.
TEST(XlsxModelObjects, FormulaTextsComeBackAsWritten) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("filters_ranges.xlsx").string()));
    // People read the function's own name.
    EXPECT_EQ(file.GetCellValueNoXF(2, 5).AsFormula().Text, u"=XLOOKUP(A3,A2:A5,C2:C5)");
    const std::string saved = Saved(file, folder, "formulas.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/FormulaTextsComeBackAsWritten.py", saved),
              "=_xlfn.XLOOKUP(A3,A2:A5,C2:C5)\n=myFunc(\"_\")\n=C2*1000000+0.00001001\n"
              "=_xlfn.CHISQ.DIST(C2,2,TRUE)+_xlfn.GAMMALN.PRECISE(4)\n=_xlfn._xlws.SORT(C2:C5)\n"
              "=C2*1E+20+C3*1.5E-20\n");
}

// Table references in every form a spreadsheet reads parse; a formula nothing reads keeps its text
// and cached value when the workbook is opened in recovery mode.
TEST(XlsxModelObjects, ShortTableReferencesParse) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.RecoveryMode = true;
    file.OpenFileDefault(ToUtf16(ModelFixture("table_short.xlsx").string()));
    EXPECT_EQ(file.GetCellValueNoXF(2, 5).AsFormula().Text, u"=[@[Col]]*3");
    EXPECT_EQ(file.GetCellValueNoXF(3, 5).AsFormula().Text, u"=[@[Col 1]]");
    EXPECT_EQ(file.GetCellValueNoXF(2, 3).AsFormula().Text, u"=[@[Col]]+[@[Col 1]]");
    EXPECT_EQ(file.GetCellValueNoXF(2, 6).AsNumber(), 42);
    const std::string saved = Saved(file, folder, "tables.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/ShortTableReferencesParse.py", saved),
              "=[[#This Row],[Col]]*3 =[[#This Row],[Col 1]] =[[#This Row],[Col]]+[[#This Row],[Col 1]] "
              "=Table1[[#This Row],[Col]]*2 42\n");
}

// Workbook and sheet settings with no other place than their attributes come back with them.
TEST(XlsxModelObjects, WorkbookAndSheetSettingsComeBack) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("settings.xlsx").string()));
    EXPECT_FALSE(file.GetAutoCompressPictures());
    EXPECT_TRUE(file.GetCheckCompatibility());
    EXPECT_TRUE(file.GetForceFullCalculation());
    // An empty formula with an empty value is a blank cell, not 0.
    EXPECT_EQ(file.GetCellValueNoXF(1, 2).Kind(), TCellValueKind::Empty);
    // Without a default row height the sheet takes the one its default font (Calibri 11) needs, more
    // than a new workbook's Arial 10.
    const std::int32_t height = file.GetRowHeight(3);
    EXPECT_GT(height, 255);
    const std::string saved = Saved(file, folder, "settings.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/WorkbookAndSheetSettingsComeBack.py", saved),
              "fileVersion codeName={8C4F1C90-05EB-6A55-5F09-09C24B55AC0B}\n"
              "workbookPr autoCompressPictures=0 checkCompatibility=1 filterPrivacy=1 hidePivotFieldList=1 "
              "showBorderUnselectedTables=0 defaultThemeVersion=164011\n"
              "calcPr concurrentCalc=0 forceFullCalc=1\n"
              "sheetPr published=0 enableFormatConditionsCalculation=0\n"
              "sheetFormatPr defaultRowHeight=" +
                  (std::ostringstream() << height / 20.0).str() + "\n[('A1', '1'), ('B1', None)]\n");
}

// openpyxl's comments: boxes that give their cell but no anchor, a comments part under a name of
// its own. They load beside their cells, keep what the part held besides, and reach an xls save.
TEST(XlsxModelObjects, CommentsWithoutAnchorsLoadAndReachXls) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("comments.xlsx").string()));
    EXPECT_EQ(file.GetComment(2, 2).Value(), u"Hello there");
    EXPECT_EQ(file.GetCommentAuthor(2, 2), u"Ann");
    EXPECT_EQ(file.GetComment(5, 4).Value(), u"Second");
    EXPECT_EQ(file.GetCommentAuthor(5, 4), u"Bob");

    // The extension list of the comments part comes after the comments; each box has its anchor now.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentsWithoutAnchorsLoadAndReachXls.py",
                                                Saved(file, folder, "comments.xlsx")),
              "['authors', 'commentList', 'extLst'] ['{0C9A2F41-7E55-4A7C-B0E3-5D3B0F2C6A18}']\n"
              "['2, 1, 0, 1, 4, 1, 4, 0', '4, 1, 3, 1, 6, 1, 7, 0']\n");

    const std::string xls = Saved(file, folder, "comments.xls");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentsWithoutAnchorsLoadAndReachXls_2.py", xls),
              "(1, 1) Hello there Ann\n(4, 3) Second Bob\n");
    std::string document;
    ASSERT_TRUE(sorvelin::engine::test::LibreOfficeFods(folder.Path, "comments.xlsx", document));
    EXPECT_EQ(sorvelin::engine::test::Occurrences(document, "<office:annotation"), 2u);
    EXPECT_NE(document.find("Hello there"), std::string::npos);
    // LibreOffice finds both notes in the xls as well (it keeps no authors of an xls).
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentsWithoutAnchorsLoadAndReachXls_3.py",
                                                sorvelin::testing::LibreOfficeXlsx(folder.Path, "comments.xls")),
              "B2 Hello there\nD5 Second\n");
}

// Comment boxes keep their colours as the file gave them: the tooltip colour by its system name
// and index, an own fill, a line colour; a shape type without fill leaves its boxes unfilled; a
// shown box stays shown.
TEST(XlsxModelObjects, CommentBoxesKeepTheirColours) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("comment_boxes.xlsx").string()));
    const std::string saved = Saved(file, folder, "boxes.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentBoxesKeepTheirColours.py", saved),
              "infoBackground [80] None #3366ff shown\n#ccffcc f None hidden\n");
    std::string document;
    ASSERT_TRUE(sorvelin::engine::test::LibreOfficeFods(folder.Path, "boxes.xlsx", document));
    EXPECT_EQ(sorvelin::engine::test::Occurrences(document, "office:display=\"true\""), 1u);

    // A Strict save has no VML: every box is a shape of the drawing part under the id its comment names, in
    // its colours (an unfilled box has no colour to keep there); the shown one comes back shown, in its place.
    file.SetStrictOpenXml(true);
    const std::string strict = Saved(file, folder, "strict.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentBoxesKeepTheirColours_2.py", strict),
              "[]\nB2 (None, '2', [('sysClr', 'infoBk')], [('srgbClr', '3366FF')])\n"
              "D5 ('1', '4', 'none', [('srgbClr', '000000')])\n");
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(strict));
    EXPECT_FALSE(again.GetCommentProperties(2, 2)->Hidden);
    EXPECT_TRUE(again.GetCommentProperties(5, 4)->Hidden);
    // The boxes start where they did (offsets go through EMU and back).
    for (const auto& [row, col] : {std::pair{2, 2}, std::pair{5, 4}}) {
        const TClientAnchor before = file.GetCommentProperties(row, col)->GetAnchor();
        const TClientAnchor after = again.GetCommentProperties(row, col)->GetAnchor();
        EXPECT_EQ(std::pair(after.Row1, after.Col1), std::pair(before.Row1, before.Col1)) << row;
    }
    again.SetStrictOpenXml(false);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/CommentBoxesKeepTheirColours_3.py",
                                                Saved(again, folder, "back.xlsx")),
              "infoBackground [80] None #3366ff\ninfoBackground [80] f #000000\n");
}

// The comment boxes of a Strict save show their comments' texts as a transitional save's do: each box in the
// drawing part has a text body with the comment's text as a text-link field, in the comment's font (xlsxwriter's
// notes, in Tahoma 8). Our reader takes the comments back from the comments part alone and adds no shape for the
// boxes; LibreOffice reads every comment. Before, the boxes had no text body.
TEST(XlsxModelObjects, StrictCommentBoxesShowTheirTexts) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((fs::path(SORVELIN_FIXTURES) / "engine" / "drawing" / "note_authors.xlsx").string()));
    file.SetStrictOpenXml(true);
    const std::string strict = Saved(file, folder, "strict.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/StrictCommentBoxesShowTheirTexts.py", strict),
              "A1 TxLink note A1 800 Tahoma\nB1 TxLink note B1 800 Tahoma\nA2 TxLink note A2 800 Tahoma\n"
              "C3 TxLink note C3 800 Tahoma\nD3 TxLink note D3 800 Tahoma\nE4 TxLink note E4 800 Tahoma\n");
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(strict));
    EXPECT_EQ(again.GetObjectCount(), file.GetObjectCount());
    for (const auto& [row, col] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{4, 5}})
        EXPECT_EQ(again.GetComment(row, col).Value(), file.GetComment(row, col).Value()) << row << " " << col;
    std::string document;
    ASSERT_TRUE(sorvelin::engine::test::LibreOfficeFods(folder.Path, "strict.xlsx", document));
    EXPECT_EQ(sorvelin::engine::test::Occurrences(document, "<office:annotation"), 6u);
}

// Recent colours beside the workbook's own palette, a formula that gives a name its value, and a
// theme whose background fill is a picture: all written back, the picture with its relationship, in
// xlsx and inside the theme an xls carries.
TEST(XlsxModelObjects, RecentColoursFormulaFlagAndThemePictureComeBack) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("recent_theme.xlsx").string()));
    const std::string saved = Saved(file, folder, "recent.xlsx");
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/RecentColoursFormulaFlagAndThemePictureComeBack.py",
                                          saved, ModelFixture("recent_theme.xlsx").string()),
        "['indexedColors', 'mruColors'] ['FF3366FF', 'FFCC0000']\n[('B1', '1')]\n[True]\n");

    // Into xls the theme goes as the package its THEME record embeds: the picture goes along.
    const std::string xls = Saved(file, folder, "recent.xls");
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/RecentColoursFormulaFlagAndThemePictureComeBack_2.py",
                                          xls, ModelFixture("recent_theme.xlsx").string()),
        "[True]\n");
}

// Excel's xls whose THEME record carries a theme with a picture fill (the package edited by
// make_xls_theme_picture.py): saved as xlsx, the theme relates the picture it names.
TEST(XlsxModelObjects, ThemePictureOfAnXlsReachesTheXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ModelFixture("theme_picture.xls").string()));
    const std::string saved = Saved(file, folder, "theme.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxModelObjectsTest/ThemePictureOfAnXlsReachesTheXlsx.py", saved),
              "[b'PNG']\nTrue\n");
}

} // namespace
