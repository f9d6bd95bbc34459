// Conditional formats written by other programs, opened and saved again: the
// rules another reader finds afterwards are the rules it found before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingConditionalFormat.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder CfFilesFixture("engine/features");

// The rules openpyxl reads from the file, one a line in priority order.
std::string CfFilesDump(const fs::path& file, const char* options = "") {
    std::vector<std::string> command = {sorvelin::testing::kPython3, CfFilesFixture("cf_dump.py").string(),
                                        file.string()};
    if (*options) command.push_back(options);
    return sorvelin::testing::RunProgram(command);
}

// The lines without the never-true rules LibreOffice writes for conditions it
// cannot express in xls (condition type 0 with the formula 0) and skips itself.
std::string WithoutPlaceholders(const std::string& dump) {
    std::string out;
    std::size_t at = 0;
    while (at < dump.size()) {
        const std::size_t end = dump.find('\n', at);
        const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.find("expression") == std::string::npos || line.find("f=['0']") == std::string::npos) out += line;
        at = end == std::string::npos ? dump.size() : end + 1;
    }
    return out;
}

// Priorities as numbers differ between writers; the order is what counts.
std::string WithoutPriorities(const std::string& dump) {
    std::string out;
    std::size_t at = 0;
    while (at < dump.size()) {
        std::size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size() - 1;
        const std::size_t space = dump.find(' ', at);
        out += dump.substr(space + 1, end - space);
        at = end + 1;
    }
    return out;
}

void Resave(const fs::path& from, const fs::path& to) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(from.string()));
    file.SaveFileDefault(ToUtf16(to.string()));
}

TEST(ConditionalFormatFiles, EveryRuleKindSurvivesAnXlsxRoundTrip) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    Resave(CfFilesFixture("cf_rules.xlsx"), saved);
    const std::string before = CfFilesDump(CfFilesFixture("cf_rules.xlsx"));
    ASSERT_NE(before.find("25 H1:H10 H12:H20 cellIs"), std::string::npos) << before;
    EXPECT_EQ(CfFilesDump(saved), before);
}

// LibreOffice's xlsx of each xls file, in the folder's "lo" folder.
void ConvertToXlsx(const fs::path& folder, const std::vector<fs::path>& files) {
    const sorvelin::testing::TProgramRun converted =
        sorvelin::testing::SofficeConvert(folder / "profile", "xlsx", folder / "lo", files);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
}

TEST(ConditionalFormatFiles, XlsRecordsSurviveOurLoadAndSave) {
    // LibreOffice's xls of the workbook, saved again by us, reads in LibreOffice
    // as LibreOffice's own file does.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    fs::copy_file(CfFilesFixture("cf_rules.xls"), folder.Path / "original.xls");
    Resave(CfFilesFixture("cf_rules.xls"), folder.Path / "ours.xls");
    Resave(CfFilesFixture("cf_rules.xlsx"), folder.Path / "from_xlsx.xls");
    ConvertToXlsx(folder.Path, {folder.Path / "original.xls", folder.Path / "ours.xls", folder.Path / "from_xlsx.xls"});
    const std::string expected = CfFilesDump(folder.Path / "lo" / "original.xlsx");
    ASSERT_NE(expected.find("cellIs op=between"), std::string::npos) << expected;
    EXPECT_EQ(WithoutPriorities(WithoutPlaceholders(CfFilesDump(folder.Path / "lo" / "ours.xlsx"))),
              WithoutPriorities(expected));
    // LibreOffice reads the CF records of our xls of the xlsx workbook (not the CF12
    // ones): the rule kinds CF cannot hold come as the formulas that stand for them.
    const std::string fromXlsx = CfFilesDump(folder.Path / "lo" / "from_xlsx.xlsx");
    for (const char* formula :
         {"f=['2', '6']  font(b=True", "NOT(ISERROR(SEARCH(\"abc\",B1)))",
          "LARGE(($C$1:$C$20),MIN(3,COUNT($C$1:$C$20)))<=C1",
          "IF(INT(COUNT($C$1:$C$20)*10%)>0,SMALL($C$1:$C$20,INT(COUNT($C$1:$C$20)*10%)),MIN($C$1:$C$20))>=C1",
          "AND(TODAY()-FLOOR(E1,1)<=6,FLOOR(E1,1)<=TODAY())", "H1:H10 H12:H20 cellIs op=equal"})
        EXPECT_NE(fromXlsx.find(formula), std::string::npos) << formula << "\n" << fromXlsx;
}

// Rules whose formulas name the sheet they stand on (Sheet1!Q1 on Sheet1, EXPENSES!B11 on EXPENSES)
// are written to xls with plain references and kept: LibreOffice reads the same rules, with the
// same formulas, from our xls as from the original. Before, every such rule was left out as one
// referring to another sheet.
TEST(ConditionalFormatFiles, RulesNamingTheirOwnSheetSurviveAnXlsSave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path cases(SORVELIN_CASES);
    const struct {
        const char* File;
        std::size_t Rules;
        std::string OwnSheet; // as the original's formulas name it
    } files[] = {{"sjs__2011__openpyxl_r_conditional-formatting.xlsx.xls", 14, "Sheet1!"},
                 {"poi__Basic_Expense_Template_2011.xls", 16, "EXPENSES!"}};
    std::vector<fs::path> converted;
    for (const auto& f : files) {
        const std::string stem = fs::path(f.File).stem().string();
        fs::copy_file(cases / f.File, folder.Path / (stem + "-original.xls"));
        Resave(cases / f.File, folder.Path / (stem + "-ours.xls"));
        converted.push_back(folder.Path / (stem + "-original.xls"));
        converted.push_back(folder.Path / (stem + "-ours.xls"));
    }
    ConvertToXlsx(folder.Path, converted);
    for (const auto& f : files) {
        SCOPED_TRACE(f.File);
        const std::string stem = fs::path(f.File).stem().string();
        // The formulas as the original's, where a reference to the sheet itself names no sheet.
        std::string before =
            WithoutPriorities(CfFilesDump(folder.Path / "lo" / (stem + "-original.xlsx"), "--no-look"));
        EXPECT_EQ(static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')), f.Rules) << before;
        for (std::size_t at; (at = before.find(f.OwnSheet)) != std::string::npos;)
            before.erase(at, f.OwnSheet.size());
        EXPECT_EQ(WithoutPriorities(CfFilesDump(folder.Path / "lo" / (stem + "-ours.xlsx"), "--no-look")), before);
    }
}

TEST(ConditionalFormatFiles, EveryRuleKindSurvivesOurXls) {
    // xlsx to our xls and back to xlsx: every kind, range, priority and setting
    // comes back (CF with CFEX, CF12 and CONDFMT12 records); looks go through
    // the xls palette.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    Resave(CfFilesFixture("cf_rules.xlsx"), folder.Path / "ours.xls");
    Resave(folder.Path / "ours.xls", folder.Path / "back.xlsx");
    EXPECT_EQ(CfFilesDump(folder.Path / "back.xlsx", "--no-look"),
              CfFilesDump(CfFilesFixture("cf_rules.xlsx"), "--no-look"));
}

} // namespace

namespace {

TEST(ConditionalFormatFiles, TheActiveSheetsFormatsAreCountedDeletedAndCleared) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(CfFilesFixture("cf_rules.xlsx").string()));
    // Nine ranges carry the 25 rules.
    ASSERT_EQ(file.GetConditionalFormatCount(), 9);
    file.DeleteConditionalFormat(9);
    EXPECT_EQ(file.GetConditionalFormatCount(), 8);
    EXPECT_ENGINE_ERROR(file.DeleteConditionalFormat(9), TEngineError::ParameterOutOfRange);
    EXPECT_ENGINE_ERROR(file.DeleteConditionalFormat(0), TEngineError::ParameterOutOfRange);
    file.ClearConditionalFormats();
    EXPECT_EQ(file.GetConditionalFormatCount(), 0);
    EXPECT_ENGINE_ERROR(file.DeleteConditionalFormat(1), TEngineError::ParameterListEmpty);
}

// Rules calling functions xls keeps as add-in calls (EDATE, NETWORKDAYS) stay in the sheet's own
// list through a save, where openpyxl and LibreOffice find them beside the plain rule.
TEST(ConditionalFormatFiles, RulesCallingAddInFunctionsStayInTheMainList) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "addin.xlsx";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(CfFilesFixture("cf_addin_functions.xlsx").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string expected =
        "['A1>DATE(2024,3,1)', 'EDATE(A1,2)>DATE(2024,5,1)', 'NETWORKDAYS(A1,A1+30)>21']\nFalse\n";
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("ConditionalFormatFilesTest/RulesCallingAddInFunctionsStayInTheMainList.py",
                                          CfFilesFixture("cf_addin_functions.xlsx")),
        expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "ConditionalFormatFilesTest/RulesCallingAddInFunctionsStayInTheMainList.py", saved),
              expected);
}

// What a cell shows under rules that rank or compare the cells of their range, and under a colour
// scale, on a file xlsxwriter wrote (one column per kind, see the script beside it). The dates of
// the time-period rules come from TODAY(), so they hold whenever the test runs.
TEST(ConditionalFormatFiles, VisibleFormatOfRankingRulesAndColourScales) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(CfFilesFixture("cf_ranked_rules.xlsx").string()));
    // xlsxwriter stores 0 as TODAY()'s result; a reader calculates it.
    file.Recalc(true);
    file.SetActiveSheetIndex(1);
    const std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, none = 0;
    struct Case {
        const char* Cell;
        std::int32_t Row, Col;
        std::uint32_t Fill; // 0: no fill
    };
    const Case cases[] = {
        {"A1 5: neither top 2 nor bottom 1", 1, 1, none},
        {"A2 9: top 2", 2, 1, red},
        {"A3 1: bottom 1", 3, 1, green},
        {"A4 7: top 2", 4, 1, red},
        {"B3 3: below the average 4", 3, 2, green},
        {"B4 10: above the average", 4, 2, red},
        {"C1 x: X below ignoring case", 1, 3, red},
        {"C2 y: once", 2, 3, none},
        {"D1 x: not unique", 1, 4, none},
        {"D4 z: unique", 4, 4, green},
        {"E1 0: the minimum's colour", 1, 5, 0xFFFF0000},
        {"E2 25: a quarter of the way", 2, 5, 0xFFBF0040},
        {"E3 50: half way", 3, 5, 0xFF800080},
        {"E4 100: the maximum's colour", 4, 5, 0xFF0000FF},
        {"F1 today: the earlier rule wins over this month", 1, 6, red},
        {"F2 yesterday", 2, 6, red},
        {"F3 in 400 days", 3, 6, none},
    };
    for (const Case& c : cases) {
        const TDvrFormat f = file.GetCellVisibleFormat(c.Row, c.Col, file.GetEffectiveCellFormat(c.Row, c.Col), false);
        if (c.Fill == none) {
            EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::None) << c.Cell;
            continue;
        }
        EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::Solid) << c.Cell;
        EXPECT_EQ(f.FillPattern.FgColor, TExcelColor::FromArgbValue(c.Fill)) << c.Cell;
    }
}

// What data bars and icon sets draw over the cells of a file xlsxwriter wrote: a bar as long as the number
// is between the thresholds (automatic ones take 0 in), negative bars to the left of an axis in the bar's
// negative colour, and the arrow of the highest threshold a number reaches. Rules that draw nothing give no
// drawing, and the cell's format is left as it was.
TEST(ConditionalFormatFiles, DataBarsAndIconsDrawnOverCells) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(CfFilesFixture("bars_and_icons.xlsx").string()));
    file.SetActiveSheetIndex(1);
    const TExcelColor blue = TExcelColor::FromArgbValue(0xFF638EC6), red = TExcelColor::FromArgbValue(0xFFFF0000);
    const struct {
        const char* Cell;
        std::int32_t Row, Col;
        double Start, End, Axis;
        TExcelColor Fill;
    } bars[] = {
        {"A1 1 of 0..5", 1, 1, 0, 0.2, -1, blue},
        {"A3 3", 3, 1, 0, 0.6, -1, blue},
        {"A5 5", 5, 1, 0, 1, -1, blue},
        {"B1 -2 of -2..6: left of the axis at a quarter", 1, 2, 0, 0.25, 0.25, red},
        {"B3 2: a third of the right side", 3, 2, 0.25, 0.5, 0.25, TExcelColor::FromArgbValue(0xFF63C384)},
        {"B4 6", 4, 2, 0.25, 1, 0.25, TExcelColor::FromArgbValue(0xFF63C384)},
    };
    for (const auto& c : bars) {
        SCOPED_TRACE(c.Cell);
        std::shared_ptr<TDrawingConditionalFormat> drawing;
        const TDvrFormat own = file.GetEffectiveCellFormat(c.Row, c.Col);
        EXPECT_EQ(file.GetCellVisibleFormat(c.Row, c.Col, own, false, &drawing).FillPattern.Pattern,
                  own.FillPattern.Pattern);
        ASSERT_TRUE(drawing);
        const TDrawingConditionalFormatDataBar& bar = drawing->GetDataBar();
        EXPECT_TRUE(bar.Drawn);
        EXPECT_FALSE(drawing->GetIconSet().Drawn);
        EXPECT_NEAR(bar.Start, c.Start, 1e-9);
        EXPECT_NEAR(bar.End, c.End, 1e-9);
        EXPECT_EQ(bar.HasAxis, c.Axis >= 0);
        if (c.Axis >= 0) {
            EXPECT_NEAR(bar.Axis, c.Axis, 1e-9);
        }
        EXPECT_EQ(bar.FillColor, c.Fill);
        EXPECT_FALSE(bar.HideValue);
    }
    // Thresholds at 33% and 67% of 1..5: 2.32 and 3.68.
    const std::int32_t arrows[] = {0, 0, 1, 2, 2};
    for (std::int32_t row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        std::shared_ptr<TDrawingConditionalFormat> drawing;
        file.GetCellVisibleFormat(row, 3, file.GetEffectiveCellFormat(row, 3), false, &drawing);
        ASSERT_TRUE(drawing);
        EXPECT_TRUE(drawing->GetIconSet().Drawn);
        EXPECT_EQ(drawing->GetIconSet().Icon,
                  TConditionalFormatCustomIconDef::Create(TCondFmtIconSet::ThreeArrows, arrows[row - 1]));
    }
    std::shared_ptr<TDrawingConditionalFormat> none = std::make_shared<TDrawingConditionalFormat>();
    file.GetCellVisibleFormat(7, 1, file.GetEffectiveCellFormat(7, 1), false, &none);
    EXPECT_FALSE(none);
}

// A differential format that openpyxl wrote with a fill of a colour only, an empty left border side, an
// alignment and a protection: an xlsx save writes the fill without a pattern type and keeps the empty
// side; alignment and protection are the format's own and come back from an xls save too. Read by lxml.
TEST(ConditionalFormatFiles, DifferentialFormatDetailsSurviveSaves) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string expected = "None FFFFC7CE\n"
                                 "[('left', None), ('bottom', 'thin')]\n"
                                 "[('horizontal', 'center'), ('wrapText', '1')] [('hidden', '1'), ('locked', '0')]\n";
    const fs::path source = fs::path(SORVELIN_FIXTURES) / "engine" / "xlsx" / "dxf_details.xlsx";
    ASSERT_EQ(sorvelin::testing::PythonReadBack("ConditionalFormatFilesTest/DifferentialFormatDetailsSurviveSaves.py",
                                                source),
              expected);
    TempFolder folder;
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SaveFileDefault(ToUtf16((folder.Path / "direct.xlsx").string()));
        file.SaveFileDefault(ToUtf16((folder.Path / "through.xls").string()));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ConditionalFormatFilesTest/DifferentialFormatDetailsSurviveSaves.py",
                                                folder.Path / "direct.xlsx"),
              expected);
    TXlsFile again;
    again.OpenFileDefault(ToUtf16((folder.Path / "through.xls").string()));
    again.SaveFileDefault(ToUtf16((folder.Path / "through.xlsx").string()));
    const std::string throughXls = sorvelin::testing::PythonReadBack(
        "ConditionalFormatFilesTest/DifferentialFormatDetailsSurviveSaves.py", folder.Path / "through.xlsx");
    EXPECT_NE(throughXls.find("[('horizontal', 'center'), ('wrapText', '1')] [('hidden', '1'), ('locked', '0')]\n"),
              std::string::npos)
        << throughXls;
    // LibreOffice reads the rule's border and fill (its colour the nearest of the xls palette) from the xls,
    // past its alignment and protection.
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "ConditionalFormatFilesTest/DifferentialFormatDetailsSurviveSaves_2.py",
                      sorvelin::testing::LibreOfficeConversion(folder.Path / "through.xls", "xlsx")),
                  "True True\n");
    }
}

} // namespace

namespace {

fs::path Case(const char* name) {
    return fs::path(SORVELIN_CASES) / name;
}

// A rule whose format sets bold alone (made by openpyxl) over an italic, struck-out cell: the cell
// shows all three, and an xlsx save keeps the format to bold alone. LibreOffice reads our xls's rule as
// bold, taking the record's one style flag for italic too.
TEST(ConditionalFormatFiles, ADifferentialFontAppliesOnlyTheMembersItNames) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("made/dxfbold.xlsx").string()));
    const TDvrFormat shown = file.GetCellVisibleFormat(1, 1, file.GetEffectiveCellFormat(1, 1), false);
    EXPECT_EQ(shown.Font.Style, TDvrFontStyle::Bold | TDvrFontStyle::Italic | TDvrFontStyle::StrikeOut);
    TempFolder folder;
    file.SaveFileDefault(ToUtf16((folder.Path / "direct.xlsx").string()));
    file.SaveFileDefault(ToUtf16((folder.Path / "through.xls").string()));
    const std::string script = "ConditionalFormatFilesTest/DxfFontMembers.py";
    EXPECT_EQ(sorvelin::testing::PythonReadBack(script, folder.Path / "direct.xlsx"), "b=1\n");
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    ConvertToXlsx(folder.Path, {folder.Path / "through.xls"});
    EXPECT_EQ(sorvelin::testing::PythonReadBack(script, folder.Path / "lo" / "through.xlsx"), "b=1 i=0\n");
}

// Every differential format of the corpus files Excel wrote keeps its font, fill, border and number
// format through an xlsx save, member by member (lxml).
TEST(ConditionalFormatFiles, DifferentialFormatsOfExcelFilesSurviveAnXlsxSave) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string script = "ConditionalFormatFilesTest/DifferentialFormatsOfExcelFilesSurviveAnXlsxSave.py";
    const std::string list = sorvelin::testing::PythonReadBack(script, "--list", corpus);
    TempFolder folder;
    std::vector<std::string> command = {sorvelin::testing::kPython3,
                                        sorvelin::testing::ReadBackProgram(script).string()};
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find('\n', at);
        const std::string name = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        if (name.empty()) continue;
        Resave(corpus / name, folder.Path / name);
        command.push_back((corpus / name).string());
        command.push_back((folder.Path / name).string());
    }
    ASSERT_NE(list.find("poi__ConditionalFormattingSamples.xlsx"), std::string::npos) << list;
    const std::string compared = sorvelin::testing::RunProgram(command);
    EXPECT_NE(compared.rfind("differ=0\n"), std::string::npos) << compared;
    EXPECT_EQ(compared.find("dxfs=0 "), std::string::npos) << compared;
}

// A number format of a differential format without an id stops the open (TooManyNumberFormats) unless the
// workbook is opened in recovery mode, where the rule keeps the code.
TEST(ConditionalFormatFiles, ADifferentialNumberFormatWithoutIdFailsOrIsKeptWhenRecovering) {
    TXlsFile strict;
    try {
        strict.OpenFileDefault(ToUtf16(Case("made/dxf_noid.xlsx").string()));
        ADD_FAILURE() << "opened";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::TooManyNumberFormats);
        EXPECT_NE(ToUtf8(e.Message()).find("too many custom numeric formats"), std::string::npos) << e.what();
    }
    TXlsFile recovering;
    recovering.RecoveryMode = true;
    recovering.OpenFileDefault(ToUtf16(Case("made/dxf_noid.xlsx").string()));
    TempFolder folder;
    recovering.SaveFileDefault(ToUtf16((folder.Path / "saved.xlsx").string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16((folder.Path / "saved.xlsx").string()));
    bool found = false;
    TWorkbookStyles& styles = TXlsFileInside::Workbook(again).Globals();
    for (std::int32_t i = 0; i < styles.GetDXF().Count(); ++i)
        if (const TDXFRecord* dxf = styles.GetDXF().GetItem(i); dxf && dxf->FNumberFormat)
            found |= dxf->FNumberFormat->FormatText() == u"0.000";
    EXPECT_TRUE(found);
}

} // namespace
