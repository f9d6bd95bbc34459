// Cell formats, fonts and styles through the workbook object.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/foundation/DvrApplyFormat.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;

namespace {

// Checks how TXlsFile stores cell formats, fonts and named styles, and how it applies parts of a
// format to a range. The fixture's tests work on a one-sheet workbook built in memory by
// LoadSheets. They mostly take a format, font or style out as a record, change it, put it back and
// compare the index or the stored value, since equal records must share one index. The
// XlsFileFormatsApplied tests build their own workbook with NewFile and use SetCellFormatApplied,
// where one record gives the look and a second one says which members of it count.
class XlsFileFormats : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so formats added by one test do not shift the
    // indexes in another.
    void SetUp() override { LoadSheets(file, 1); }
    TXlsFile file;
};

TEST_F(XlsFileFormats, AddFormatFindsEqualFormatsAndRefusesStyles) {
    const std::int32_t count = file.GetFormatCount();
    // Putting back an unchanged copy of format 0 must find format 0 again and add nothing.
    EXPECT_EQ(file.AddFormat(file.GetFormat(0)), 0);
    TDvrFormat f = file.GetFormat(0);
    f.Format = u"0.000";
    const std::int32_t added = file.AddFormat(f);
    // A new format goes to the end of the list, so its index equals the count from before. Adding
    // it a second time returns that index, and the count has grown by one, not two.
    EXPECT_EQ(added, count);
    EXPECT_EQ(file.AddFormat(f), added);
    EXPECT_EQ(file.GetFormatCount(), count + 1);
    EXPECT_EQ(file.GetXFNumberFormat(added), u"0.000");

    // A style record must not enter the list of cell formats, even though its other members are
    // those of a format just accepted.
    f.IsStyle = true;
    EXPECT_ENGINE_ERROR(file.AddFormat(f), TEngineError::StyleAddedAsFormat);
    try {
        file.AddFormat(f);
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::StyleAddedAsFormat);
    }
}

TEST_F(XlsFileFormats, AutomaticColoursAreStoredOfTheKindTheirPlaceExpects) {
    TDvrFormat f = file.GetFormat(0);
    // The two kinds are deliberately swapped: the font gets the foreground automatic and the
    // border gets the font automatic. Each must be stored as the kind its place expects.
    f.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
    f.Borders.Left.Style = 1;
    f.Borders.Left.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    const std::int32_t xf = file.AddFormat(f);
    EXPECT_EQ(file.GetFormat(xf).Font.Color.AutomaticKind, TAutomaticColor::FontAutomatic);
    EXPECT_EQ(file.GetFormat(xf).Borders.Left.Color.AutomaticKind, TAutomaticColor::DefaultForeground);
    // The caller's record is left as it was.
    EXPECT_EQ(f.Font.Color.AutomaticKind, TAutomaticColor::DefaultForeground);
    // The font colour written as font-automatic gives the same XF.
    f.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    // The kind is settled before the search for an equal format, otherwise the two spellings would
    // become two XFs.
    EXPECT_EQ(file.AddFormat(f), xf);
}

TEST_F(XlsFileFormats, SetFormatChecksTheIndexAndTheKind) {
    const std::int32_t count = file.GetFormatCount();
    TDvrFormat f = file.GetFormat(0);
    // Indexes start at 0, so the count is the first one out of range. The expected text is built
    // from single digits, which works while the count is at most 9: a count of 5 would give "5 is
    // not on the range 0 - 4".
    ExpectEngineError([&] { file.SetFormat(count, f); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"FormatIndex\": " + std::u16string(1, u'0' + count) +
                          u" is not on the range 0 - " + std::u16string(1, u'0' + count - 1));
    f.Format = u"0.0";
    // SetFormat replaces the record in place, so index 0 itself now has the new number format.
    file.SetFormat(0, f);
    EXPECT_EQ(file.GetXFNumberFormat(0), u"0.0");

    // A workbook in which nothing was opened or created has no format list, and that error comes
    // before any check of the index.
    ExpectEngineError([&] { TXlsFile().SetFormat(0, f); }, TEngineError::NoOpenFile, u"There is no open file.");
}

TEST_F(XlsFileFormats, SetCellFormatCreatesOnlyForAFormatAndKeepsValues) {
    // With a negative XF there is nothing to store in an absent cell, so none is created and its
    // XF still reads as -1.
    file.SetCellFormat(1, 1, -1);
    EXPECT_EQ(file.GetCellXF(1, 1), -1);

    TDvrFormat f = file.GetFormat(0);
    f.HAlignment = THDvrAlignment::Right;
    const std::int32_t right = file.AddFormat(f);
    file.SetCellNumber(2, 2, 42, -1);
    // The range covers A1:B2. It creates the cells that are missing, such as A1, and changes the
    // XF of B2 while its 42 stays.
    file.SetCellFormatRange(1, 1, 2, 2, right);
    EXPECT_EQ(file.GetCellXF(1, 1), right);
    EXPECT_EQ(file.GetCellXF(2, 2), right);
    EXPECT_EQ(file.GetCellValueNoXF(2, 2).AsNumber(), 42);
    EXPECT_EQ(file.GetCellHAlignment(2, 2), THDvrAlignment::Right);
    EXPECT_TRUE(file.CellTextIsConfined(2, 2, THDvrAlignment::Right));
    EXPECT_FALSE(file.CellTextIsConfined(3, 3, THDvrAlignment::General));
    // A negative XF on a stored cell stores XF 0.
    file.SetCellFormat(2, 2, -1);
    EXPECT_EQ(file.GetCellXF(2, 2), 0);
}

TEST_F(XlsFileFormats, FontsAddOnceAndReadBack) {
    TDvrFont font = file.GetFont(0);
    font.Name = u"Courier New";
    font.Size20 = 240;
    const std::int32_t index = file.AddFont(font);
    // The same font added twice gives the same index, as with formats.
    EXPECT_EQ(file.AddFont(font), index);
    EXPECT_EQ(file.GetFont(index).Name, u"Courier New");
    font.Size20 = 300;
    // Changes the font under its existing index, so whatever refers to that index sees the new
    // size.
    file.SetFont(index, font);
    EXPECT_EQ(file.GetFont(index).Size20, 300);
}

TEST_F(XlsFileFormats, StylesAsCellFormats) {
    // The second argument chooses the view. True gives a cell format based on the style, with
    // IsStyle off and the style's name as parent. False gives the style itself.
    const TDvrFormat normal = file.GetStyle(u"Normal", true);
    EXPECT_FALSE(normal.IsStyle);
    EXPECT_EQ(normal.ParentStyle, u"Normal");
    // XF 0 is the plain format based on Normal, so this one is found there and not added.
    EXPECT_EQ(file.AddFormat(normal), 0);

    TDvrFormat style = file.GetStyle(u"Normal", false);
    EXPECT_TRUE(style.IsStyle);
    style.Format = u"0.0000";
    // No style of this name exists yet, so this creates it from the changed copy of Normal.
    file.SetStyle(u"Mine", style);
    EXPECT_EQ(file.GetStyle(u"Mine", false).Format, u"0.0000");
    TDvrFormat inMine = file.GetStyle(u"Mine", true);
    const std::int32_t xf = file.AddFormat(inMine);
    EXPECT_EQ(file.GetFormat(xf).ParentStyle, u"Mine");

    // The starting values are impossible results, so the checks below show that the call really
    // wrote both.
    std::int32_t id = -1, level = -1;
    // The name is taken apart into a style id and a level, "RowLevel_2" into 1 and 2, and
    // GetBuiltInStyleName puts the two together again.
    EXPECT_TRUE(file.TryGetBuiltInStyleType(u"RowLevel_2", id, level));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(file.GetBuiltInStyleName(id, level), u"RowLevel_2");
    EXPECT_FALSE(file.TryGetBuiltInStyleType(u"Mine", id, level));
    // A name that is not built in resets the id to 0 and does not leave the 1 of the call before.
    EXPECT_EQ(id, 0);
}

} // namespace

namespace {

// Each cell of a range as openpyxl reads it from the saved xlsx: the sides with a border (T, B, L,
// R, D for the diagonal) and * when bold, or - for neither; cells by spaces, rows by slashes.
std::string BordersReadBack(const std::filesystem::path& saved, const char* range) {
    return sorvelin::testing::PythonReadBack("XlsFileFormatsTest/BordersReadBack.py", saved, range);
}

} // namespace

TEST(XlsFileFormatsApplied, ExteriorBordersGoOnTheEdgesOfTheRange) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // The look has every side and the diagonal set. The apply records below decide which of them
    // reach the cells, so one look serves all the cases.
    TDvrFormat look = file.GetFormat(0);
    const TDvrOneBorder thin = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromArgbValue(0xFF000000));
    look.Borders.Left = look.Borders.Right = look.Borders.Top = look.Borders.Bottom = look.Borders.Diagonal = thin;
    look.Borders.DiagonalStyle = TDvrDiagonalBorder::Both;
    look.Font.Style = TDvrFontStyle::Bold;
    TDvrApplyFormat borders;
    borders.ApplyBorders = TDvrApplyBorders::InitAllFlags(true);
    TDvrApplyFormat topOnly;
    topOnly.ApplyBorders = TDvrApplyBorders::InitPartial();
    topOnly.ApplyBorders.Top = true;
    TDvrApplyFormat boldAndBorders = borders;
    boldAndBorders.ApplyFont = TDvrApplyFont::InitPartial();
    // The mask limits the font change to the bold bit.
    boldAndBorders.ApplyFont.StyleMask = TDvrFontStyle::Bold;
    // An inner cell keeps the border it had.
    TDvrFormat own = file.GetFormat(0);
    own.Borders.Bottom = MakeBorder(TDvrBorderStyle::Double, TExcelColor::FromArgbValue(0xFF000000));
    // This is C8, the middle of B7:D9. Its own bottom border must survive there, which is the "B*"
    // in the middle of that case's expected text.
    file.SetCellValue(8, 3, TCellValue(1.0), file.AddFormat(own));

    // Range and Top, Left name the same 3 by 3 block twice, once for the script and once for the
    // engine: "F2:H4" goes with row 2, column 6.
    struct TCase {
        const char* Range;
        std::int32_t Top, Left;
        const TDvrApplyFormat* Apply;
        bool Exterior;
        const char* Expected;
    };
    const TCase cases[] = {
        // borders alone: only the edge cells are touched, never with the diagonal
        {"B2:D4", 2, 2, &borders, true, "TL T TR/L - R/BL B BR"},
        {"F2:H4", 2, 6, &topOnly, true, "T T T/- - -/- - -"},
        // with another member every cell takes it, borders still only on the edges
        {"B7:D9", 7, 2, &boldAndBorders, true, "TL* T* TR*/L* B* R*/BL* B* BR*"},
        {"F7:H9", 7, 6, &borders, false, "TBLRD TBLRD TBLRD/TBLRD TBLRD TBLRD/TBLRD TBLRD TBLRD"},
    };
    // The blocks do not overlap, so all cases are applied first and one saved file serves them
    // all.
    for (const TCase& c : cases)
        file.SetCellFormatApplied(c.Top, c.Left, c.Top + 2, c.Left + 2, *c.Apply, look, c.Exterior);
    // The inner cell of the borders-only range was never made.
    EXPECT_EQ(file.GetCellXF(3, 3), -1);

    SORVELIN_NEED_ORACLE("python3-openpyxl");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "applied.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    for (const TCase& c : cases)
        EXPECT_EQ(BordersReadBack(saved, c.Range), std::string(c.Expected) + "\n") << c.Range;
}

TEST(XlsFileFormatsApplied, FontOnlyOnCellsOfOneFormatAddsOneFormat) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t col = 1; col <= 3; ++col)
            file.SetCellValue(row, col, TCellValue(static_cast<double>(row * col)), 0);
    // Taken after the cells were filled, so the difference counts only what the apply call adds.
    const std::int32_t count = file.GetFormatCount();
    TDvrFormat look = file.GetFormat(0);
    look.Font.Style = TDvrFontStyle::Italic;
    TDvrApplyFormat italic;
    italic.ApplyFont = TDvrApplyFont::InitPartial();
    italic.ApplyFont.StyleMask = TDvrFontStyle::Italic;
    // All nine cells have XF 0 and get the same change, so they must share one new format, whose
    // index is the old count.
    file.SetCellFormatApplied(1, 1, 3, 3, italic, look, false);
    EXPECT_EQ(file.GetFormatCount(), count + 1);
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t col = 1; col <= 3; ++col)
            EXPECT_EQ(file.GetCellXF(row, col), count);
    // Rows are counted from 1, so row 0 is refused.
    ExpectEngineError([&] { file.SetCellFormatApplied(0, 1, 3, 3, italic, look, false); },
                      TEngineError::InvalidRowIndex, u"Invalid row index: \"0\"");
}
