// Records of xls files other programs wrote, opened, edited and saved as xls: what they
// hold is kept (or, where the edit asks, changed as it should), as outside readers see it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder KeptFixture("engine/xls/records");

fs::path KeptCorpus(const char* name) {
    return fs::path(SORVELIN_CORPUS) / "files" / name;
}

std::u16string KeptU16(const fs::path& path) {
    return ToUtf16(path.string());
}

// A fact of the records of the xls file's workbook stream: "tab ids", "formula options", "setup
// options" or "name keys".
std::string RecordFacts(const char* fact, const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/RecordFacts.py", file, fact);
}

// The picture anchors of the saved file as LibreOffice reads them: "row1 col1 row2 col2" a line.
std::string AnchorsRead(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ArgText(SORVELIN_SOURCE_DIR) + "/tests/engine/drawing/anchor_read_back.py", file.string()});
}

} // namespace

// A vertical break past the last column (Excel stores one at column 65535) no longer stops
// the xls save: it is left out, the break at column C stays.
TEST(XlsRecordsKept, PageBreakPastTheLastColumnIsLeftOut) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(KeptU16(KeptFixture("vbreak.xls")));
    const fs::path saved = folder.Path / "vbreak.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/PageBreakPastTheLastColumnIsLeftOut.py", saved),
              "[(2, 0, 65535)] [1.0, 2.0, 3.0, 'end']\n");
}

// The sheet ids of TABID go out as they came (5 sheets listed 4 5 1 2 3).
TEST(XlsRecordsKept, TabIdsAreKept) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path original = KeptCorpus("cal__issues.xls");
    if (!fs::exists(original)) GTEST_SKIP() << "no corpus";
    const char* tabIds = "tab ids";
    ASSERT_EQ(RecordFacts(tabIds, original), "['04000500010002000300']\n");
    TXlsFile file;
    file.OpenFileDefault(KeptU16(original));
    const fs::path saved = folder.Path / "tabid.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(RecordFacts(tabIds, saved), "['04000500010002000300']\n");
}

// FORMULA options beyond "always calculate" (here 0x20, errors cleared, as Excel wrote them) are
// written back; a formula copied elsewhere gets a result of its own instead of the source's.
TEST(XlsRecordsKept, FormulaOptionsAndCopiedResults) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path original = KeptCorpus("poi__60405.xls");
    if (!fs::exists(original)) GTEST_SKIP() << "no corpus";
    const char* options = "formula options";
    const std::string before = RecordFacts(options, original);
    ASSERT_NE(before.find("32"), std::string::npos) << before;
    {
        TXlsFile file;
        file.OpenFileDefault(KeptU16(original));
        const fs::path saved = folder.Path / "options.xls";
        file.SaveFileDefault(KeptU16(saved));
        EXPECT_EQ(RecordFacts(options, saved), before);
    }

    // B1 of LibreOffice's file holds =A1*10 (10); copied to D5 it reads =C5*10, whose result is
    // not the source's 10: none until calculated, 0 then.
    TXlsFile file;
    file.OpenFileDefault(KeptU16(KeptFixture("name_key.xls")));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 5, 4, 1, 0, 0, nullptr, 0, false);
    const TCellValue copied = file.GetCellValueNoXF(5, 4);
    ASSERT_TRUE(copied.IsFormula());
    EXPECT_EQ(copied.AsFormula().Text, u"=C5*10");
    EXPECT_EQ(copied.AsFormula().Result.Kind(), TFormulaValueKind::Empty);
    const fs::path saved = folder.Path / "copied.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/FormulaOptionsAndCopiedResults.py", saved),
              "10.0 0.0\n");
}

// Giving a sheet printer settings clears only the bit that says it has none: Excel's option
// word 0x0104 of the second sheet keeps its high byte (and, its orientation now being valid,
// says portrait: 0x0102); the other sheets keep theirs.
TEST(XlsRecordsKept, PrinterSettingsKeepTheOtherSetupOptions) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path original = KeptCorpus("poi__24207.xls");
    if (!fs::exists(original)) GTEST_SKIP() << "no corpus";
    const char* setup = "setup options";
    ASSERT_EQ(RecordFacts(setup, original), "['0x4', '0x104', '0x4']\n");
    TXlsFile file;
    file.OpenFileDefault(KeptU16(original));
    file.SetActiveSheetIndex(2);
    TPrinterDriverSettings settings;
    settings.Data = TBytes(40, 1);
    file.SetPrinterDriverSettings(settings);
    const fs::path saved = folder.Path / "setup.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(RecordFacts(setup, saved), "['0x4', '0x102', '0x4']\n");
}

// An xlsx saved as xls keeps its document properties in the property sets, as olefile and
// LibreOffice read them; texts beyond ASCII too.
TEST(XlsRecordsKept, DocumentPropertiesOfAnXlsxGoIntoTheXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(KeptU16(KeptFixture("props.xlsx")));
    const fs::path saved = folder.Path / "props.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/DocumentPropertiesOfAnXlsxGoIntoTheXls.py", saved),
        "Quarterly figures|Sales|Ada Lovelace|north; south|Zahlen f\u00fcr \u00c4rger \u2013 \u03a3|Bob|Reports\n");
    std::string document;
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "props.xls", document));
    for (const char* text : {"<dc:title>Quarterly figures</dc:title>", "<dc:subject>Sales</dc:subject>",
                             "<meta:initial-creator>Ada Lovelace</meta:initial-creator>",
                             "<dc:description>Zahlen f\u00fcr \u00c4rger \u2013 \u03a3</dc:description>"})
        EXPECT_NE(document.find(text), std::string::npos) << text;
}

// Pictures that do not resize with their cells keep their size when rows change height, and
// one that does not move either keeps its place: LibreOffice reads the anchors saved.
TEST(XlsRecordsKept, PictureAnchorsFollowRowHeights) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    ASSERT_EQ(AnchorsRead(KeptFixture("picture.xls")), "4 3 10 3\n");
    struct {
        const char* Name;
        const char* Fixture;
        void (*Change)(TXlsFile&);
        const char* Expected;
    } cases[] = {
        // Row 1 at 3000 twips holds the whole picture, which stood 1020 twips from the top.
        {"fixed, row 1 raised", "picture.xls", [](TXlsFile& f) { f.SetRowHeight(1, 3000); }, "0 3 0 3\n"},
        // Rows 5 to 12 three times as high: the 3 cm picture spans fewer of them.
        {"moving, its rows raised", "picture_move.xls",
         [](TXlsFile& f) {
             for (std::int32_t row = 5; row <= 12; ++row)
                 f.SetRowHeight(row, 3 * f.GetRowHeight(row));
         },
         "4 3 6 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(KeptU16(KeptFixture(c.Fixture)));
        c.Change(file);
        const fs::path saved = folder.Path / c.Fixture;
        file.SaveFileDefault(KeptU16(saved));
        EXPECT_EQ(AnchorsRead(saved), c.Expected);
    }
}

// A MiniFAT that still holds a link in an entry no stream uses, into a mini sector a live chain
// enters too (as files saved over and over keep it): the properties read, and survive a save.
TEST(XlsRecordsKept, StaleMiniFatLinksDoNotHideTheProperties) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(KeptU16(KeptFixture("stale_minifat.xls")));
    EXPECT_EQ(file.GetDocumentCoreProperty(property_ids::Title), u"Stale links");
    const fs::path saved = folder.Path / "stale.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/StaleMiniFatLinksDoNotHideTheProperties.py", saved),
              "Stale links\n");
}

// A name whose range moves with inserted rows keeps the rest of its record: here the keyboard
// shortcut K (texts such as its description stand behind the formula the same way).
TEST(XlsRecordsKept, NamesKeepTheirShortcutWhenTheirRangeMoves) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(KeptU16(KeptFixture("name_key.xls")));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 2, nullptr, 0, false);
    const fs::path saved = folder.Path / "name_key.xls";
    file.SaveFileDefault(KeptU16(saved));
    EXPECT_EQ(RecordFacts("name keys", saved), "['K']\n");
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsRecordsKeptTest/NamesKeepTheirShortcutWhenTheirRangeMoves.py", saved),
        "Totals Data!$A$3:$A$5\n");
}
