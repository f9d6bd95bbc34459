// The workbook object's own delimited and fixed-width text import and export.
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/model/VirtualCellEvents.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::LoadSheets;

namespace {

// Feeds short texts to the delimited and fixed-width import and checks the cells, or sets cells
// and compares the exported text character by character. SetUp fixes the culture, so decimals have
// a point on any machine, and Import fills the sheet from A1. Text shows a cell that holds no text
// as its kind in angle brackets, so a number cannot pass for the same digits as text. In virtual
// mode the fields go to an event handler and not to the sheet.
class XlsFileText : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        LoadSheets(file, 1);
    }
    void Import(const std::u16string& text, std::vector<std::int32_t> kinds = {}) {
        TStringReader reader(text);
        file.ImportText(reader, 1, 1, u',', u'"', kinds, {});
    }
    std::u16string Text(std::int32_t row, std::int32_t col) {
        const TCellValue v = file.GetCellValueNoXF(row, col);
        return v.IsString() ? v.AsStringValue().ToString() : u"<" + std::u16string(CellValueKindName(v.Kind())) + u">";
    }
    std::u16string Export(const TXlsCellRange& range = TXlsCellRange::CreateNull(), char16_t delimiter = u',') {
        TStringWriter writer;
        file.ExportText(writer, range, delimiter, false);
        return writer.Text();
    }
    TXlsFile file;
};

TEST_F(XlsFileText, QuotedFieldsDoubledQuotesAndLineBreaks) {
    // Without the escapes the second field is "b,""c""": the comma inside the quotes does not
    // split it and each doubled quote gives one, which leaves b,"c".
    Import(u"a,\"b,\"\"c\"\"\",d\r\n\"x\r\ny\",\"q\"tail,\"open");
    EXPECT_EQ(Text(1, 1), u"a");
    EXPECT_EQ(Text(1, 2), u"b,\"c\"");
    EXPECT_EQ(Text(1, 3), u"d");
    EXPECT_EQ(Text(2, 1), u"x\r\ny");
    // Text after a closing quote replaces the quoted part.
    EXPECT_EQ(Text(2, 2), u"tail");
    // An unclosed quote runs to the end of the input.
    EXPECT_EQ(Text(2, 3), u"open");
}

TEST_F(XlsFileText, EmptyFieldsAndLineEnds) {
    // LF ends row 1, the CR after it row 2, and the CR after 4 row 3, so 5 lands in row 4. The
    // comma before the LF leaves an empty fourth field.
    Import(u"1,,3,\n\r4\r5");
    EXPECT_EQ(file.GetCellValueNoXF(1, 1).AsNumber(), 1);
    EXPECT_TRUE(file.GetCellValueNoXF(1, 2).IsEmpty());
    EXPECT_EQ(file.GetCellValueNoXF(1, 3).AsNumber(), 3);
    EXPECT_TRUE(file.GetCellValueNoXF(1, 4).IsEmpty());
    // LF then CR: two line ends, so row 2 stays empty.
    EXPECT_TRUE(file.GetCellValueNoXF(2, 1).IsEmpty());
    EXPECT_EQ(file.GetCellValueNoXF(3, 1).AsNumber(), 4);
    EXPECT_EQ(file.GetCellValueNoXF(4, 1).AsNumber(), 5);
}

TEST_F(XlsFileText, ColumnKindsDelimitedAndFixedWidth) {
    // Text keeps the zeros of 001 while General turns 002 into 2. Here the skipped x still uses up
    // column 2, so 002 goes to column 3.
    Import(u"001,x,002", {ColumnImportType::Text, ColumnImportType::Skip, ColumnImportType::General});
    EXPECT_EQ(Text(1, 1), u"001");
    EXPECT_TRUE(file.GetCellValueNoXF(1, 2).IsEmpty());
    EXPECT_EQ(file.GetCellValueNoXF(1, 3).AsNumber(), 2);

    // Widths 3, 1 and 3 cut the first line into 001, x and 002; tail lies past the last width and
    // is dropped.
    TStringReader reader(u"001x002tail\r\n12\n");
    const std::int32_t widths[] = {3, 1, 3};
    const std::int32_t kinds[] = {ColumnImportType::Text, ColumnImportType::Skip, ColumnImportType::General};
    file.ImportFixedText(reader, 5, 2, widths, kinds, {});
    EXPECT_EQ(Text(5, 2), u"001");
    // A skipped fixed-width field takes no column.
    EXPECT_EQ(file.GetCellValueNoXF(5, 3).AsNumber(), 2);
    EXPECT_TRUE(file.GetCellValueNoXF(5, 4).IsEmpty());
    // A short line ends early.
    EXPECT_EQ(Text(6, 2), u"12");
    EXPECT_TRUE(file.GetCellValueNoXF(6, 3).IsEmpty());
}

TEST_F(XlsFileText, ImportOutsideTheSheetRaisesAtTheFirstFieldOutside) {
    TStringReader reader(u"a,b");
    // Column 16384 is the sheet's last: a is stored there before b fails at 16385, and it stays
    // after the error.
    EXPECT_ENGINE_ERROR(file.ImportText(reader, 1, 16384, u',', u'"', {}, {}), TEngineError::InvalidColumnIndex);
    EXPECT_EQ(Text(1, 16384), u"a");
}

TEST_F(XlsFileText, ExportQuotesAndKeepsDelimitersUpToTheRightColumn) {
    file.SetCellString(1, 1, u"say \"hi\"", -1);
    file.SetCellString(1, 2, u"a,b", -1);
    file.SetCellNumber(2, 1, 0.5, -1);
    file.SetCellString(2, 3, u"two\nlines", -1);
    // Quotes go round a field with a quote, a delimiter or a line break in it. The filled area
    // reaches column 3, so row 1 ends in a delimiter for its empty third cell.
    EXPECT_EQ(Export(), u"\"say \"\"hi\"\"\",\"a,b\",\r\n0.5,,\"two\nlines\"\r\n");
    // Columns without cells up to the range's right column still get delimiters.
    EXPECT_EQ(Export(TXlsCellRange::Create(2, 1, 2, 5), u';'), u"0.5;;\"two\nlines\";;\r\n");
}

TEST_F(XlsFileText, ExportShowsValuesThroughTheirFormats) {
    TDvrFormat f = file.GetFormat(0);
    f.Format = u"0.00%";
    file.SetCellNumber(1, 1, 0.125, file.AddFormat(f));
    file.SetCellValue(1, 2, TCellValue(true), -1);
    EXPECT_EQ(Export(), u"12.50%,TRUE\r\n");
}

TEST_F(XlsFileText, FixedWidthAlignmentOverflowAndHashes) {
    file.SetCellNumber(1, 1, 123456, -1);
    file.SetCellString(1, 2, u"ab", -1);
    file.SetCellValue(1, 3, TCellValue(true), -1);
    TStringWriter writer;
    const std::int32_t widths[] = {4, 4, 6};
    file.ExportFixedText(writer, TXlsCellRange::CreateNull(), 0, widths, false, true);
    // By column: six digits do not fit in 4 and give ####, ab is padded on the right to 4, and
    // TRUE is centred in 6 with a space on each side.
    EXPECT_EQ(writer.Text(), u"####ab   TRUE \r\n");

    // Without formats everything aligns left and is cut to its width.
    TStringWriter plain;
    file.ExportFixedText(plain, TXlsCellRange::CreateNull(), 0, widths, false, false);
    EXPECT_EQ(plain.Text(), u"1234ab  TRUE  \r\n");

    // A left-aligned text too long for its column flows into the empty one after it.
    file.SetCellString(2, 1, u"overflowing", -1);
    TStringWriter flow;
    file.ExportFixedText(flow, TXlsCellRange::Create(2, 1, 2, 3), 0, widths, false, true);
    EXPECT_EQ(flow.Text(), u"overflowing   \r\n");
}

TEST_F(XlsFileText, VirtualModeHandsCellsToTheEventAndStopsWhenAsked) {
    file.VirtualMode = true;
    std::vector<std::u16string> seen;
    file.OnVirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
        seen.push_back(std::u16string(1, static_cast<char16_t>(u'0' + e.Cell.Col)));
        // An empty SheetName ends the reading, so the handler sees columns 1 and 2 but neither the
        // 3 nor the second line.
        if (e.Cell.Col == 2) e.SheetName.clear();
    };
    Import(u"1,2,3\n4");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(file.GetCellValueNoXF(1, 1).IsEmpty());

    // A handler that chooses another sheet reads nothing.
    seen.clear();
    // The read handler from above is still set, so an empty seen shows that no field reached it.
    file.OnVirtualCellStartReading = [](TExcelFile&, TVirtualCellStartReadingEventArgs& e) { e.SheetToRead = u"x"; };
    Import(u"1");
    EXPECT_TRUE(seen.empty());
}

} // namespace
