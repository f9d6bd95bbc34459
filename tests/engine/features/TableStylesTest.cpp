// The look a table's style gives its cells: predefined styles from the preset document and the
// workbook's own styles, read from files other programs wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/features/TableStyleFormat.h"
#include "engine/features/XlsxTableList.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/support/Fixtures.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

const sorvelin::testing::TFixtureFolder TableStylesFixture("engine/tables");

// The format the 1-based cell of the active sheet shows from its table; false when the table adds nothing.
bool Shown(TXlsFile& file, std::int32_t row, std::int32_t col, TDvrFormat& result) {
    std::int32_t xf = 0;
    file.GetCellValue(row, col, xf);
    const TDvrFormat own = file.GetFormat(xf < 0 ? 0 : xf);
    const ISheetTables* tables =
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(file.GetActiveSheetIndex() - 1).Tables();
    return tables && tables->GetCellTableFormat(row - 1, col - 1, own,
                                                sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), result);
}

TExcelColor Theme(TThemeColor theme, double tint = 0) {
    return TExcelColor::FromThemeWithTint(theme, tint);
}

// TableStyleMedium2 as the preset document gives it: a bold header in the accent 1 colour, row stripes
// of accent 1 at 80% lighter, thin accent lines, a double line over the totals.
TEST(TableStyles, PredefinedStyleGivesHeaderStripesAndTotals) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(TableStylesFixture("totals.xlsx").string()));
    file.SetActiveSheetIndex(1);
    TDvrFormat f;
    ASSERT_TRUE(Shown(file, 1, 2, f)); // header
    EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::Solid);
    EXPECT_EQ(f.FillPattern.FgColor, Theme(TThemeColor::Accent1));
    EXPECT_NE(f.Font.Style & TDvrFontStyle::Bold, 0);
    EXPECT_EQ(f.Font.Color, Theme(TThemeColor::Background1));
    ASSERT_TRUE(Shown(file, 2, 2, f)); // first stripe
    EXPECT_EQ(f.FillPattern.FgColor, Theme(TThemeColor::Accent1, 0.79998168889431442));
    EXPECT_EQ(f.Font.Style & TDvrFontStyle::Bold, 0);
    // Inner horizontal lines between data rows; no vertical ones in this style.
    EXPECT_EQ(f.Borders.Top.Style, 1);
    EXPECT_EQ(f.Borders.Top.Color, Theme(TThemeColor::Accent1, 0.39997558519241921));
    EXPECT_EQ(f.Borders.Left.Style, 0);
    ASSERT_TRUE(Shown(file, 3, 2, f)); // second stripe: no fill of its own
    EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::None);
    ASSERT_TRUE(Shown(file, 5, 1, f)); // totals row
    EXPECT_EQ(f.Borders.Top.Style, 6); // double
    EXPECT_NE(f.Font.Style & TDvrFontStyle::Bold, 0);
    EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::None);
    EXPECT_FALSE(Shown(file, 1, 6, f)); // outside the table
    EXPECT_TRUE(f.IsUnset());
}

TEST(TableStyles, WorkbookStyleWithStripesOfTwoRowsAndTheCellsOwnFill) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(TableStylesFixture("custom_style.xlsx").string()));
    const TExcelColor red = TExcelColor::FromArgbValue(0xFFFF0000), blue = TExcelColor::FromArgbValue(0xFF0000FF),
                      yellow = TExcelColor::FromArgbValue(0xFFFFFF00);
    TDvrFormat f;
    ASSERT_TRUE(Shown(file, 1, 1, f));
    EXPECT_EQ(f.FillPattern.FgColor, red);
    // Data rows 2..7 cycle blue, blue, yellow; B4 keeps its own green fill.
    const TExcelColor expected[] = {blue, blue, yellow, blue, blue, yellow, blue};
    for (std::int32_t row = 2; row <= 8; ++row) {
        ASSERT_TRUE(Shown(file, row, 1, f)) << row;
        EXPECT_EQ(f.FillPattern.FgColor, expected[row - 2]) << row;
    }
    ASSERT_TRUE(Shown(file, 4, 2, f));
    EXPECT_EQ(f.FillPattern.FgColor, TExcelColor::FromArgbValue(0xFF00FF00));
    // The outer border only on the table's edges, the horizontal lines inside.
    ASSERT_TRUE(Shown(file, 1, 1, f));
    EXPECT_EQ(f.Borders.Left.Style, 1);
    EXPECT_EQ(f.Borders.Top.Style, 1);
    ASSERT_TRUE(Shown(file, 3, 2, f));
    EXPECT_EQ(f.Borders.Left.Style, 0);
    EXPECT_EQ(f.Borders.Right.Style, 0);
    EXPECT_EQ(f.Borders.Top.Style, 1);
    // The style is saved from the workbook's list, so a second load sees the same.
    const fs::path saved = fs::temp_directory_path() / "sorvelin_custom_style.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    fs::remove(saved);
    ASSERT_TRUE(Shown(again, 4, 1, f));
    EXPECT_EQ(f.FillPattern.FgColor, yellow);
}

TEST(TableStyles, PredefinedNamesIgnoreCaseAndUnknownOnesGiveNothing) {
    const TXlsxTableStyleRecord* style = nullptr;
    const TDXFRecordList* dxfs = nullptr;
    ASSERT_TRUE(TryGetBuiltinTableStyle(u"tablestylemedium2", style, dxfs));
    EXPECT_EQ(style->Name(), u"TableStyleMedium2");
    EXPECT_EQ(dxfs->Count(), 7);
    // The document numbers the formats from 1: the header row points at the sixth.
    EXPECT_EQ(style->GetElement(1)->FDxfIndex, 5);
    EXPECT_TRUE(TryGetBuiltinTableStyle(u"TableStyleDark11", style, dxfs));
    EXPECT_FALSE(TryGetBuiltinTableStyle(u"NoSuchStyle", style, dxfs));
    EXPECT_EQ(style, nullptr);

    TXlsxTable table;
    table.SetRange(TXlsCellRange::Create(0, 0, 3, 1));
    table.StyleInfo = std::make_unique<TTableStyleInfo>();
    table.StyleInfo->Name = u"NoSuchStyle";
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TDvrFormat result;
    EXPECT_FALSE(GetTableCellFormat(table, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), 0, 0,
                                    TDvrFormat::InitDefault(), result));
    EXPECT_TRUE(result.IsUnset());
}

// What a cell shows: the table's style first, then the conditional formats whose rules hold, the
// rule of highest precedence winning and a rule that stops the others stopping them.
TEST(TableStyles, VisibleFormatLaysConditionalFormatsOverTheTableStyle) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(TableStylesFixture("visible_format.xlsx").string()));
    file.SetActiveSheetIndex(1);
    const TExcelColor red = TExcelColor::FromArgbValue(0xFFFF0000), blue = TExcelColor::FromArgbValue(0xFF0000FF),
                      stripe = Theme(TThemeColor::Accent1, 0.79998168889431442);
    auto shown = [&](std::int32_t row, std::int32_t col, bool withTables = true) {
        return file.GetCellVisibleFormat(row, col, file.GetEffectiveCellFormat(row, col), withTables);
    };
    struct Case {
        std::int32_t Row, Col;
        TExcelColor Fill;
        bool Bold;
    };
    for (const Case& c : {Case{1, 2, Theme(TThemeColor::Accent1), true}, // header
                          Case{2, 2, stripe, false},                     // 3: no rule holds
                          Case{3, 2, red, true},                         // 7: above 5
                          Case{4, 2, blue, false},                       // 12: above 10, and no further rule
                          Case{6, 2, blue, false}}) {
        const TDvrFormat f = shown(c.Row, c.Col);
        EXPECT_EQ(f.FillPattern.Pattern, TDvrPatternStyle::Solid) << c.Row;
        EXPECT_EQ(f.FillPattern.FgColor, c.Fill) << c.Row;
        EXPECT_EQ((f.Font.Style & TDvrFontStyle::Bold) != 0, c.Bold) << c.Row;
    }
    // 1 on the second row stripe: nothing at all.
    EXPECT_EQ(shown(5, 2).FillPattern.Pattern, TDvrPatternStyle::None);
    // Without the table only the rules count; a formula rule calling EDATE holds from C4 on.
    EXPECT_EQ(shown(2, 2, false).FillPattern.Pattern, TDvrPatternStyle::None);
    EXPECT_EQ(shown(3, 2, false).FillPattern.FgColor, red);
    const TExcelColor green = TExcelColor::FromArgbValue(0xFF00FF00);
    EXPECT_NE(shown(3, 3).Font.Color, green);
    EXPECT_EQ(shown(4, 3).Font.Color, green);
    EXPECT_EQ(shown(6, 3).Font.Color, green);
    // Outside everything the base comes back as it was.
    const TDvrFormat base = file.GetEffectiveCellFormat(9, 9);
    EXPECT_EQ(shown(9, 9).FillPattern.Pattern, base.FillPattern.Pattern);
    EXPECT_EQ(shown(9, 9).Font.Style, base.Font.Style);
}

} // namespace
} // namespace sorvelin::engine
