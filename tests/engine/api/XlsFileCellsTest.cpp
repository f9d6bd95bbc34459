// Cell values through the workbook object: typed-in text, displayed text,
// HTML, date systems, the checks and the needs-recalculation flag.
#include <gtest/gtest.h>

#include "engine/api/CellFormats.h"
#include "engine/api/RecalcEntry.h"
#include "engine/formats/FormatRecord.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FormatSettings.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;

namespace {

// These tests write cells into a fresh two-sheet workbook and read back the value, the format or
// the shown text. Typed text goes through SetCellFromPlainText, which decides between number,
// boolean, date, formula and string and may change the cell's format; the numeric and date setters
// skip that guessing. Every test starts from the same en-US culture and its own workbook. XF 0 or
// below stands for a cell without a format of its own.
class XlsFileCells : public ::testing::Test {
protected:
    void SetUp() override {
        // The typed texts depend on the culture: under en-US, 3/4/2024 is March 4 and the comma in
        // 1,234 separates thousands. It is set before every test so that none inherits another's
        // culture.
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        LoadSheets(file, 2);
    }
    std::u16string NumberFormatOf(std::int32_t row, std::int32_t col) {
        return file.GetXFNumberFormat(file.GetCellXF(row, col));
    }
    TXlsFile file;
};

TEST_F(XlsFileCells, TypedTextBecomesValueAndFormat) {
    struct Case {
        std::u16string Text;
        TCellValueKind Kind;
        double Number;
        std::u16string Format; // expected number format; "-" leaves the cell's
    };
    // Dates are serial numbers with the time as a fraction of a day: 10:30 is 10.5 / 24 = 0.4375,
    // so March 4, 2024 at 10:30 is 45355.4375. 10:30:15 PM is 81015 of 86400 seconds, about
    // 0.93767. Unfinished formulas such as "=SUM(" stay as text and raise nothing.
    const Case cases[] = {
        {u"12%", TCellValueKind::Number, 0.12, u"0%"},
        {u"12.5%", TCellValueKind::Number, 0.125, u"0.00%"},
        {u"1E5", TCellValueKind::Number, 100000, u"0.00E+00"},
        {u"1,234", TCellValueKind::Number, 1234, u"-"},
        {u"$1,234.50", TCellValueKind::Number, 1234.5, u"$###,###.00_);[Red]\\($###,###.00\\)"},
        {u"true", TCellValueKind::Boolean, 1, u"-"},
        {u"FALSE", TCellValueKind::Boolean, 0, u"-"},
        {u"3/4/2024", TCellValueKind::Number, 45355, BuiltInFormatString(14)},
        {u"3/4/2024 10:30", TCellValueKind::Number, 45355.4375, BuiltInFormatString(22)},
        {u"2024-03-04", TCellValueKind::Number, 45355, BuiltInFormatString(14)},            // no "0:00" it never had
        {u"2024-03-04 10:30", TCellValueKind::Number, 45355.4375, BuiltInFormatString(22)}, // keeps its date
        {u"10:30", TCellValueKind::Number, 0.4375, BuiltInFormatString(20)},
        {u"10:30:15 PM", TCellValueKind::Number, 0.93767361111111108, BuiltInFormatString(19)},
        {u"=", TCellValueKind::StringValue, 0, u"-"},
        {u"=SUM(", TCellValueKind::StringValue, 0, u"-"},
        {u"plain", TCellValueKind::StringValue, 0, u"-"},
    };
    std::int32_t row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        // Each case gets a row of its own, because a format left by an earlier text could change
        // how the next one is stored.
        file.SetCellFromPlainText(row, 1, c.Text, {});
        std::int32_t xf = -2;
        const TCellValue value = file.GetCellValue(row, 1, xf);
        EXPECT_EQ(value.Kind(), c.Kind);
        if (c.Kind == TCellValueKind::Number) EXPECT_NEAR(value.AsNumber(), c.Number, 1e-9);
        if (c.Kind == TCellValueKind::Boolean) EXPECT_EQ(value.AsBoolean(), c.Number != 0);
        if (c.Kind == TCellValueKind::StringValue) EXPECT_EQ(value.AsStringValue().ToString(), c.Text);
        // Where no format is expected the cell has to stay without one; giving it an explicit
        // General would fail here.
        if (c.Format == u"-")
            EXPECT_LE(xf, 0);
        else
            EXPECT_EQ(NumberFormatOf(row, 1), c.Format);
        ++row;
    }
    // The built-in formats are stored by their numbers.
    EXPECT_EQ(BuiltInFormatString(14), u"m/d/yyyy");
}

TEST_F(XlsFileCells, FormulasParseAndKeepTheCellFormat) {
    TDvrFormat bold = file.GetFormat(0);
    bold.Font.Style = TDvrFontStyle::Bold;
    const std::int32_t boldXF = file.AddFormat(bold);
    // The format is set before the typing, so the test can tell that entering a formula leaves it
    // alone, unlike entering a percentage or a date.
    file.SetCellFormat(5, 2, boldXF);
    file.SetCellFromPlainText(5, 2, u"=SUM(A1:A3)", {});
    std::int32_t xf = -1;
    const TCellValue value = file.GetCellValue(5, 2, xf);
    ASSERT_TRUE(value.IsFormula());
    EXPECT_EQ(value.AsFormula().Text, u"=SUM(A1:A3)");
    EXPECT_EQ(xf, boldXF);
    // References to sheets of the workbook parse; to a sheet it lacks, the text stays text.
    file.SetCellFromPlainText(6, 2, u"=Sheet2!A1*2", {});
    EXPECT_EQ(file.GetCellValueNoXF(6, 2).AsFormula().Text, u"=Sheet2!A1*2");
    file.SetCellFromPlainText(7, 2, u"=Nowhere!A1", {});
    EXPECT_TRUE(file.GetCellValueNoXF(7, 2).IsString());
    // The check the typing makes answers without raising, and changes nothing.
    for (const std::u16string text : {u"=SUM(A1:A3)", u"=Sheet2!A1*2"})
        EXPECT_TRUE(file.TryParseFormula(8, 2, text));
    // An array element that is no number is no formula either, rather than a failure of the check.
    for (const std::u16string text : {u"=Nowhere!A1", u"=====", u"=SUM(", u"A1", u"", u"={1,abc}"})
        EXPECT_FALSE(file.TryParseFormula(8, 2, text));
    // Cell (8, 2) was named in every check above, including those that succeeded, and still holds
    // nothing.
    EXPECT_TRUE(file.GetCellValueNoXF(8, 2).IsEmpty());
}

TEST_F(XlsFileCells, LineFeedsTurnOnWrapButCarriageReturnsDoNot) {
    file.SetCellFromPlainText(1, 1, u"a\nb", {});
    EXPECT_TRUE(file.GetFormat(file.GetCellXF(1, 1)).WrapText);
    // The carriage return stays in the stored text but does not set wrapping, so the cell keeps no
    // format of its own.
    file.SetCellFromPlainText(2, 1, u"a\rb", {});
    EXPECT_LE(file.GetCellXF(2, 1), 0);
    EXPECT_EQ(file.GetCellValueNoXF(2, 1).AsStringValue().ToString(), u"a\rb");
    // A second multi-line text reuses the wrapping format.
    file.SetCellFromPlainText(3, 1, u"c\r\nd", {});
    // Equal XF numbers show that no second, identical format was added to the list. The line feed
    // in "\r\n" is enough to turn wrapping on.
    EXPECT_EQ(file.GetCellXF(3, 1), file.GetCellXF(1, 1));
}

TEST_F(XlsFileCells, ADateTypedIntoACellThatShowsItSoKeepsItsFormat) {
    TDvrFormat f = file.GetFormat(0);
    f.Format = u"mm/dd/yyyy";
    const std::int32_t xf = file.AddFormat(f);
    file.SetCellFormat(1, 1, xf);
    // The date shown with mm/dd/yyyy is 03/04/2024, the very text typed, so the format stays. The
    // next cell gets 3/4/2024, which the format would show with the leading zeros, and m/d/yyyy
    // takes its place.
    file.SetCellFromPlainText(1, 1, u"03/04/2024", {});
    EXPECT_EQ(file.GetCellXF(1, 1), xf);
    // The same format that does not show the typed text gives way to the built-in one.
    file.SetCellFormat(2, 1, xf);
    file.SetCellFromPlainText(2, 1, u"3/4/2024", {});
    EXPECT_EQ(NumberFormatOf(2, 1), BuiltInFormatString(14));
}

TEST_F(XlsFileCells, DateFormatsListLimitsWhatIsADate) {
    // With a list given, only its patterns make a date. 04.03.2024 is read day first and gives
    // March 4, serial 45355, while 3/4/2024, a date when the list is empty, stays a string.
    const std::u16string formats[] = {u"dd.MM.yyyy"};
    file.SetCellFromPlainText(1, 1, u"04.03.2024", formats);
    EXPECT_NEAR(file.GetCellValueNoXF(1, 1).AsNumber(), 45355, 1e-9);
    file.SetCellFromPlainText(2, 1, u"3/4/2024", formats);
    EXPECT_TRUE(file.GetCellValueNoXF(2, 1).IsString());
}

TEST_F(XlsFileCells, DatesCountInTheWorkbooksDateSystem) {
    TDateTime date = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 3, 4, date));
    file.SetCellDateTime(1, 1, date, -1);
    // The switch comes between the two writes on purpose. The first cell keeps its 45355 and the
    // second is stored as 43893, a difference of 1462 days, so changing the date system does not
    // convert numbers already stored.
    file.SetDates1904(true);
    file.SetCellDateTime(2, 1, date, -1);
    EXPECT_DOUBLE_EQ(file.GetCellValueNoXF(1, 1).AsNumber() - file.GetCellValueNoXF(2, 1).AsNumber(), 1462);
}

TEST_F(XlsFileCells, DisplayedTextWithColourAndOutOfListXF) {
    TDvrFormat f = file.GetFormat(0);
    // The second section handles negative numbers and writes its own minus sign. -2.25 rounds away
    // from zero at one decimal, so it shows as -2.3.
    f.Format = u"0.0;[Red]-0.0";
    const std::int32_t xf = file.AddFormat(f);
    file.SetCellNumber(1, 1, -2.25, xf);
    TUIColor color = TUIColor::Empty();
    EXPECT_EQ(file.GetFormattedCellTextWithColor(1, 1, color), u"-2.3");
    // The colour started out empty, so a value here can only come from the [Red] of the section
    // used.
    EXPECT_FALSE(color.IsEmpty());
    EXPECT_EQ(file.GetCellAsHtml(1, 1, THtmlVersion::Html4, true), u"<span style = 'color:red;'>-2.3</span>");
    // An XF past the list renders with General.
    file.SetCellNumber(2, 1, 0.5, 5000);
    EXPECT_EQ(file.GetFormattedCellText(2, 1), u"0.5");
    file.SetCellString(3, 1, u"a<b", -1);
    EXPECT_EQ(file.GetCellAsHtml(3, 1, THtmlVersion::Html4, false), u"a&lt;b");
}

TEST_F(XlsFileCells, WritesSetTheNeedsRecalcFlagAndChecksComeFirst) {
    // A new workbook asks for a calculation; from a calculated one on, a write asks again.
    file.Recalculation().SetNeedsRecalc(false);
    EXPECT_FALSE(file.Recalculation().GetNeedsRecalc());
    file.SetCellNumber(1, 1, 1, -1);
    EXPECT_TRUE(file.Recalculation().GetNeedsRecalc());

    // Cleared again so that the check after the refused writes shows that none of them touched the
    // flag.
    file.Recalculation().SetNeedsRecalc(false);
    ExpectEngineError([&] { file.SetCellNumber(0, 1, 1, -1); }, TEngineError::InvalidRowIndex,
                      u"Invalid row index: \"0\"");
    // Sheet 9 does not exist either, but the error names the column, so the column is checked
    // before the sheet.
    ExpectEngineError([&] { file.SetCellValueOnSheet(9, 1, 16385, 1.0, -1); }, TEngineError::InvalidColumnIndex,
                      u"Invalid column index: \"16385\"");
    ExpectEngineError([&] { file.SetCellNumberOnSheet(3, 1, 1, 1, -1); }, TEngineError::SheetNumberInvalid,
                      u"Sheet number \"3\" invalid. Must be between 1 and 2");
    EXPECT_FALSE(file.Recalculation().GetNeedsRecalc());

    // No sheets are loaded into this workbook, unlike the fixture's, so even typing plain text is
    // refused.
    TXlsFile empty;
    ExpectEngineError([&] { empty.SetCellFromPlainText(1, 1, u"x", {}); }, TEngineError::NoOpenFile,
                      u"There is no open file.");
}

TEST_F(XlsFileCells, IndexedReadsFollowColumnOrder) {
    // Column 7 is written before column 2 to show that the order of writing does not matter. The
    // index counts the filled cells of the row from 1, so index 1 is column 2, index 2 is column
    // 7, and index 3 raises an error instead of returning an empty value.
    file.SetCellNumber(1, 7, 7, -1);
    file.SetCellNumber(1, 2, 2, -1);
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValueAndXF(1, 1, xf).AsNumber(), 2);
    EXPECT_EQ(file.GetCellValueAndXF(1, 2, xf).AsNumber(), 7);
    ExpectEngineError([&] { file.GetCellValueAndXF(1, 3, xf); }, TEngineError::InvalidColumn, u"Invalid Column (3)");
}

} // namespace
