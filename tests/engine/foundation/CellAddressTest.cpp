/*
 * Checks how cell and range text is turned into row and column numbers and back, in A1 and R1C1
 * form, with sheet and linked-file prefixes, and how ranges are moved and converted. The tables of
 * texts share one pattern: a Try call must return the expected flag, and the numbers are compared
 * only when it succeeded. The raising forms go through CoreError, which hands back the error so
 * that its code and message can be compared, or through EXPECT_ENGINE_ERROR. Rows and columns read
 * from text are one-based, up to 1048576 and 16384, while the base cell for R1C1 text is
 * zero-based.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/XlsCellRange.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FixtureCsv.h"

using namespace sorvelin::engine;

namespace {

// Runs the action and returns the core error it raised (the internal error when none).
template <class F> EDevuRerException CoreError(F&& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        if (IsCoreError(e.Error())) return e;
    }
    ADD_FAILURE() << "no core error";
    // ADD_FAILURE does not stop the test, so the caller gets a code that none of the tests here
    // expects.
    return EDevuRerException(TEngineError::InternalError, u"");
}

} // namespace

TEST(CellAddress, ColumnLettersMatchOpenpyxlForEveryColumn) {
    const auto rows = fixtures::ReadFixtureCsv("columns.csv.gz");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(MaxColCount()));
    for (const auto& row : rows) {
        const std::int32_t col = std::stoi(std::string(row[0].begin(), row[0].end()));
        const std::u16string& letters = row[1];
        ASSERT_EQ(TCellAddress::EncodeColumn(col), letters) << col;
        std::u16string lower = letters;
        for (auto& c : lower)
            c = static_cast<char16_t>(c + 32);
        for (const auto& text : {letters, lower}) {
            std::int32_t parsed = 0;
            // The return value is the index after the last letter, so it equals the length when
            // the text has nothing else.
            ASSERT_EQ(TCellAddress::ParseColumnLetters(text, 0, false, parsed), static_cast<std::int32_t>(text.size()));
            ASSERT_EQ(parsed, col);
        }
    }
    std::int32_t col = 0;
    // XFD is the last column: 24 * 676 + 6 * 26 + 4 = 16384. XFE would be 16385 and is refused
    // with -1.
    EXPECT_EQ(TCellAddress::ParseColumnLetters(u"XFE", 0, false, col), -1);
    EXPECT_EQ(TCellAddress::ParseColumnLetters(u"AAAA", 0, false, col), -1);
    EXPECT_EQ(TCellAddress::ParseColumnLetters(u"1", 0, false, col), -1);
    // With the flag set the dollar signs are stepped over: A and B give 1 * 26 + 2 = 28, and
    // reading stops at index 4, on the 7.
    EXPECT_EQ(TCellAddress::ParseColumnLetters(u"$A$B7", 0, true, col), 4);
    EXPECT_EQ(col, 28);
    EXPECT_EQ(TCellAddress::EncodeColumn(0), u"");
}

TEST(CellAddress, ReadsA1Text) {
    // Entries that must fail give only the text and the flag. Leading zeros are accepted, so A01
    // is A1, but row 0 is not, and XFE1 and A1048577 are one past the limits.
    struct Case {
        std::u16string text;
        bool ok;
        std::int32_t row = 0, col = 0;
        bool rowAbs = false, colAbs = false;
    } cases[] = {
        {u"A1", true, 1, 1, false, false},
        {u"$b$3", true, 3, 2, true, true},
        {u"a$10", true, 10, 1, true, false},
        {u"$AA100", true, 100, 27, false, true},
        {u"XFD1048576", true, 1048576, 16384, false, false},
        {u"A01", true, 1, 1, false, false},
        {u"XFE1", false},
        {u"CCSInfo", false},
        {u"Rates", false},
        {u"rc_data", false},
        {u"A1048577", false},
        {u"A0", false},
        {u"AAAA1", false},
        {u"A1B", false},
        {u"1A", false},
        {u"A", false},
        {u"A-1", false},
        {u"A 1", false},
        {u"$$A1", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        TCellAddress a;
        ASSERT_EQ(a.TryParse(c.text), c.ok) << std::string(c.text.begin(), c.text.end());
        if (!c.ok) continue;
        EXPECT_EQ(a.Row, c.row);
        EXPECT_EQ(a.Col, c.col);
        EXPECT_EQ(a.RowAbsolute, c.rowAbs);
        EXPECT_EQ(a.ColAbsolute, c.colAbs);
        EXPECT_TRUE(a.HasValue());
    }

    EXPECT_EQ(TCellAddress::CreateFromText(u"$b$3").CellRef(), u"$B$3");
    const auto e = CoreError([] { TCellAddress::CreateFromText(u"XFE1"); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidCell);
    EXPECT_EQ(e.Message(), u"Invalid Cell: \"XFE1\"");
}

TEST(CellAddress, SheetPrefixesAreUpperCasedReadAndQuotedWhenWritten) {
    // Reading changes the sheet name to upper case, while a name passed to CreateWithSheet keeps
    // its case.
    EXPECT_EQ(TCellAddress::CreateFromText(u"Sheet1!a1").CellRef(), u"SHEET1!A1");
    EXPECT_EQ(TCellAddress::CreateFromText(u"'It''s'!B2").Sheet, u"IT'S");
    // The ! inside the quotes belongs to the name; only the one after the closing quote ends it.
    EXPECT_EQ(TCellAddress::CreateFromText(u"'a!b'!C3").Sheet, u"A!B");
    EXPECT_EQ(TCellAddress::CreateWithSheet(u"My Sheet", 2, 3, false, false).CellRef(), u"'My Sheet'!C2");
    EXPECT_EQ(TCellAddress::CreateWithSheet(u"Data", 2, 3, false, false).CellRef(), u"Data!C2");
    EXPECT_EQ(TCellAddress::CreateWithSheet(u"It's", 1, 1, true, true).CellRef(), u"'It''s'!$A$1");

    // Names that could be read as a cell need quotes: A1 and xfd1048576 are cells, but XFE1 lies
    // past the last column and stays plain. R1C20000 is quoted although its column is past the
    // limit, so for R1C1 names the form counts and not the range.
    struct Case {
        std::u16string name;
        bool quoted;
    } cases[] = {
        {u"Sheet1", false},  {u"[Book1]Sheet1", false}, {u"_data.v2", false}, {u"a?b", false},     {u"XFE1", false},
        {u"CCSInfo", false}, {u"Rates", false},         {u"rc_data", false},  {u"My Sheet", true}, {u"1st", true},
        {u"A1", true},       {u"xfd1048576", true},     {u"R1C1", true},      {u"RC", true},       {u"R2x", true},
        {u"C[1]x", true},    {u"R1C20000", true},       {u"R", true},         {u"c", true},        {u"TRUE", true},
        {u"false", true},    {u"\u00C9t\u00E9", true},  {u"[Book1", true},    {u"[B]1x", true},    {u"a-b", true},
        {u"It's", true},
    };
    for (const auto& c : cases) {
        const std::u16string out = TCellAddress::QuoteSheetName(c.name);
        if (!c.quoted) {
            EXPECT_EQ(out, c.name);
            continue;
        }
        std::u16string expected = u"'";
        for (char16_t ch : c.name)
            expected += ch == u'\'' ? u"''" : std::u16string(1, ch);
        EXPECT_EQ(out, expected + u"'");
    }
}

TEST(CellAddress, ReadsAndWritesR1C1Text) {
    // The base is zero-based and the result one-based: base 4, 4 is the cell in row 5, column 5,
    // so R[1]C[-1] gives row 6, column 4. Offsets that leave the sheet wrap: R[-1] from row 1 is
    // row 1048576, and C[1] from column 16384 is column 1. Absolute numbers outside the sheet are
    // refused instead.
    struct Case {
        std::u16string text;
        std::int32_t baseRow, baseCol;
        bool ok;
        std::int32_t row = 0, col = 0;
        bool rowAbs = false, colAbs = false;
    } cases[] = {
        {u"R2C3", 0, 0, true, 2, 3, true, true},
        {u"r2c3", 0, 0, true, 2, 3, true, true},
        {u"R[1]C[-1]", 4, 4, true, 6, 4, false, false},
        {u"RC", 9, 9, true, 10, 10, false, false},
        {u"R[-1]C", 0, 0, true, 1048576, 1, false, false}, // wraps round the sheet
        {u"RC[1]", 0, 16383, true, 1, 1, false, false},
        {u"R1048576C16384", 0, 0, true, 1048576, 16384, true, true},
        {u"R1048577C1", 0, 0, false},
        {u"R1C16385", 0, 0, false},
        {u"R0C1", 0, 0, false},
        {u"R[1C1", 0, 0, false},
        {u"R[]C1", 0, 0, false},
        {u"R2C3x", 0, 0, false},
        {u"X1", 0, 0, false},
        {u"", 0, 0, false},
    };
    for (const auto& c : cases) {
        TCellAddress a;
        ASSERT_EQ(a.TryParseRelative(c.text, TCellAddress::R1C1Mode, c.baseRow, c.baseCol), c.ok)
            << std::string(c.text.begin(), c.text.end());
        if (!c.ok) continue;
        EXPECT_EQ(a.Row, c.row);
        EXPECT_EQ(a.Col, c.col);
        EXPECT_EQ(a.RowAbsolute, c.rowAbs);
        EXPECT_EQ(a.ColAbsolute, c.colAbs);
        // Written back from the same base it reads the same.
        TCellAddress back;
        ASSERT_TRUE(
            back.TryParseRelative(a.GetR1C1Text(c.baseRow, c.baseCol), TCellAddress::R1C1Mode, c.baseRow, c.baseCol));
        EXPECT_TRUE(back.Equals(a));
    }

    // A missing part, and trailing text when the caller allows it.
    TCellAddress a;
    bool noCol = false, noRow = false, restEmpty = false;
    // R5 names no column, which is reported by noCol and a column of -1. For C2+1 below, the
    // argument true allows text after the address, and restEmpty tells that some was left.
    ASSERT_TRUE(a.TryParseFull(u"R5", TCellAddress::R1C1Mode, 0, 0, false, noCol, noRow, restEmpty));
    EXPECT_EQ(a.Row, 5);
    EXPECT_EQ(a.Col, -1);
    EXPECT_TRUE(noCol);
    EXPECT_FALSE(noRow);
    ASSERT_TRUE(a.TryParseFull(u"C2+1", TCellAddress::R1C1Mode, 0, 0, true, noCol, noRow, restEmpty));
    EXPECT_TRUE(noRow);
    EXPECT_FALSE(restEmpty);

    // The relative number is the position minus the one-based base: 5 - (2 + 1) = 2 and 1 - (5 +
    // 1) = -5. A difference of 0 gives no text, which reads back as the same row or column.
    EXPECT_EQ(R1C1PartText(5, 2, false), u"[2]");
    EXPECT_EQ(R1C1PartText(3, 2, false), u"");
    EXPECT_EQ(R1C1PartText(1, 5, false), u"[-5]");
    EXPECT_EQ(R1C1PartText(7, 0, true), u"7");
    EXPECT_EQ(TCellAddress::CreateWithSheet(u"My Sheet", 3, 1, true, false).GetR1C1Text(0, 1), u"'My Sheet'!R3C[-1]");

    // Reading never runs past the formula length limit.
    const std::u16string longText = u"R[" + std::u16string(9000, u'0') + u"]";
    // A text over the limit raises even from the Try form, where the bad texts in the table only
    // return false.
    const auto e = CoreError([&] { TCellAddress().TryParseRelative(longText, TCellAddress::R1C1Mode, 0, 0); });
    EXPECT_EQ(e.Error(), TEngineError::FormulaTooLong);
}

TEST(CellAddress, SetRowAndSetColKeepTheLimits) {
    TCellAddress a = TCellAddress::Create(1, 1);
    a.SetRow(0);
    a.SetRow(MaxRowCount());
    a.SetCol(MaxColCount());
    EXPECT_EQ(a.Row, 1048576);
    auto e = CoreError([&] { a.SetCol(16385); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidColumnIndex);
    EXPECT_EQ(e.Message(), u"Invalid column index: \"16385\"");
    e = CoreError([&] { a.SetRow(-1); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidRowIndex);

    TCellAddress null;
    EXPECT_TRUE(null.IsNull());
    a.Clear();
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(TCellAddress::CreateAbs(3, 4, true, false).GetHashCode(),
              TCellAddress::CreateAbs(3, 4, true, false).GetHashCode());
    EXPECT_FALSE(TCellAddress::CreateAbs(3, 4, true, false) == TCellAddress::CreateAbs(3, 4, false, false));
}

TEST(CellAddress, ReadsRangeText) {
    // Corners may come in either order and are sorted, so C3:A1 reads as A1:C3. Whole columns take
    // in rows 1 to 1048576, and whole rows columns 1 to 16384. They need both sides of the colon,
    // of the same kind: B alone and B:3 fail.
    struct Case {
        std::u16string text;
        std::int32_t mode;
        bool ok;
        std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    } cases[] = {
        {u"A1:C3", 0, true, 1, 1, 3, 3},
        {u"b2", 0, true, 2, 2, 2, 2},
        {u"C3:A1", 0, true, 1, 1, 3, 3},
        {u"$A$1:B$2", 0, true, 1, 1, 2, 2},
        {u"B:D", 0, true, 1, 2, 1048576, 4},
        {u"$d:b", 0, true, 1, 2, 1048576, 4},
        {u"5:3", 0, true, 3, 1, 5, 16384},
        {u"1:1048576", 0, true, 1, 1, 1048576, 16384},
        {u"R1:R3", 1, true, 1, 1, 3, 16384},
        {u"C2:C4", 1, true, 1, 2, 1048576, 4},
        {u"R1C1:R2C3", 1, true, 1, 1, 2, 3},
        {u"A1:C3:D4", 0, false},
        {u"A1:", 0, false},
        {u":", 0, false},
        {u"B:3", 0, false},
        {u"B", 0, false},
        {u"1:1048577", 0, false},
        {u"XFE:XFF", 0, false},
        {u"R1:C1", 1, false},
        {u"Sheet1!A1", 0, false}, // no workbook to find the sheet in
        {u"", 0, false},
    };
    for (const auto& c : cases) {
        TXls3DRange r;
        ASSERT_EQ(TCellAddress::TryParseRange(c.text, 7, c.mode, 0, 0, r), c.ok)
            << std::string(c.text.begin(), c.text.end());
        if (!c.ok) continue;
        // The sheet is the default 7 passed in. This Create takes left before top, unlike
        // TXlsCellRange::Create, which takes the row first.
        EXPECT_EQ(r, TXls3DRange::Create(7, 7, c.left, c.top, c.right, c.bottom));
    }
}

namespace {

// A workbook as the range reader sees it: named sheets and one linked file.
struct FakeBook {
    // A sheet's index is its place here plus one; a missing sheet is -1.
    std::vector<std::u16string> Sheets;
    // Not owned; null when the book has no link, which makes every linked name unknown.
    FakeBook* Linked = nullptr;

    FakeBook* GetLinkedFile(std::u16string_view name) { return name == u"Other.xlsx" ? Linked : nullptr; }
    std::int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) {
        // A missing sheet has to come back as -1, so that the reader itself decides between
        // returning false and raising InvalidCell.
        EXPECT_FALSE(raiseIfMissing);
        for (std::size_t i = 0; i < Sheets.size(); ++i)
            if (Sheets[i] == name) return static_cast<std::int32_t>(i + 1);
        return -1;
    }
};

} // namespace

TEST(CellAddress, ResolvesSheetsOfRangeTextThroughTheWorkbook) {
    FakeBook other{{u"Data"}};
    FakeBook book{{u"Sheet1", u"My Sheet", u"It's", u"Sheet4"}, &other};
    // A range over sheets keeps the first and last index, so Sheet1:Sheet4 is 1 to 4. With a file
    // name in brackets the index counts in the linked book, and resolved must point to that book
    // and not to the one passed in.
    struct Case {
        std::u16string text;
        bool ok;
        std::int32_t first = 0, last = 0;
        FakeBook* resolved = nullptr;
    } cases[] = {
        {u"Sheet1!A1:B2", true, 1, 1, &book},
        {u"'My Sheet'!C3", true, 2, 2, &book},
        {u"'It''s'!C3", true, 3, 3, &book},
        {u"Sheet1:Sheet4!A1", true, 1, 4, &book},
        {u"'Sheet1:My Sheet'!A1", true, 1, 2, &book},
        {u"'[Other.xlsx]Data'!A1", true, 1, 1, &other},
        {u"[Other.xlsx]Data!A1", true, 1, 1, &other},
        {u"'[Missing.xlsx]Data'!A1", false},
        {u"Missing!A1", false},
        {u"Sheet1:Missing!A1", false},
        {u"Sheet1:Sheet4:Sheet1!A1", false},
        {u"'Sheet1!A1", false},
        {u"'Sheet1'A1", false},
        {u"Sheet1!", false},
        {u"!A1", false},
    };
    for (const auto& c : cases) {
        TXls3DRange r;
        FakeBook* resolved = nullptr;
        ASSERT_EQ(TCellAddress::TryParseRange(&book, c.text, 0, 0, 0, 0, r, resolved), c.ok)
            << std::string(c.text.begin(), c.text.end());
        if (!c.ok) continue;
        EXPECT_EQ(r.SheetFirst, c.first);
        EXPECT_EQ(r.SheetLast, c.last);
        EXPECT_EQ(resolved, c.resolved);
    }
    // Without a sheet the default one is used.
    TXls3DRange r;
    FakeBook* resolved = nullptr;
    ASSERT_TRUE(TCellAddress::TryParseRange(&book, u"B2", 3, 0, 0, 0, r, resolved));
    EXPECT_EQ(r.SheetFirst, 3);
    EXPECT_EQ(CoreError([&] { TCellAddress::ParseRange(&book, u"Missing!A1", 0, 0, 0, 0, resolved); }).Error(),
              TEngineError::InvalidCell);

    std::u16string file, sheet;
    TCellAddress::SplitFileAndSheet(u"C:\\x\\[Book1.xlsx]Sheet1", file, sheet);
    EXPECT_EQ(file, u"Book1.xlsx");
    EXPECT_EQ(sheet, u"Sheet1");
    // Nothing follows the bracket, so the whole text is the sheet name and file is emptied of the
    // earlier Book1.xlsx.
    TCellAddress::SplitFileAndSheet(u"[Book1]", file, sheet);
    EXPECT_EQ(file, u"");
    EXPECT_EQ(sheet, u"[Book1]");
}

TEST(XlsCellRange, SizesMovesAndConversions) {
    const TXlsCellRange r = TXlsCellRange::Create(2, 3, 4, 6);
    EXPECT_EQ(r.RowCount(), 3);
    EXPECT_EQ(r.ColCount(), 4);
    EXPECT_TRUE(r.HasCell(4, 6));
    EXPECT_FALSE(r.HasCell(5, 6));
    EXPECT_EQ(r.Transpose(), TXlsCellRange::Create(3, 2, 6, 4));
    EXPECT_EQ(r.OffsetTo(10, 20), TXlsCellRange::Create(10, 20, 12, 23));
    // Mode 3 makes the rows start at 0 and moves only the columns; mode 2 does the reverse. The
    // size is kept in both.
    EXPECT_EQ(r.OffsetForInsertMode(10, 20, 3), TXlsCellRange::Create(0, 20, 2, 23));
    EXPECT_EQ(r.OffsetForInsertMode(10, 20, 2), TXlsCellRange::Create(10, 0, 12, 3));
    EXPECT_EQ(r.ToZeroBased().ToOneBased(), r);
    EXPECT_EQ(TXlsCellRange::FullRange(), TXlsCellRange::Create(1, 1, 1048576, 16384));
    EXPECT_FALSE(TXlsCellRange::CreateNull() == TXlsCellRange::Create(-1, -1, -1, -1));
    EXPECT_TRUE(TXlsCellRange::CreateNull().IsNull());

    // Bounds at the edge of the integer range overflow instead of wrapping.
    EXPECT_ENGINE_ERROR(TXlsCellRange::Create(INT_MIN, 0, INT_MAX, 0).RowCount(), TEngineError::IntegerOverflow);
    // This and the next two lines each push one bound past the integer range: INT_MIN - 1, INT_MAX
    // + 1 and INT_MAX + 5.
    EXPECT_ENGINE_ERROR(TXlsCellRange::Create(0, INT_MIN, 0, 0).ToZeroBased(), TEngineError::IntegerOverflow);
    EXPECT_ENGINE_ERROR(TXlsCellRange::Create(0, 0, INT_MAX, 0).ToOneBased(), TEngineError::IntegerOverflow);
    EXPECT_ENGINE_ERROR(TXlsCellRange::Create(0, 0, 5, 0).OffsetTo(INT_MAX, 0), TEngineError::IntegerOverflow);

    // The smallest row is 2 and the smallest column 4, from different ranges; the argument true
    // adds one to each, giving 3 and 5.
    EXPECT_EQ(
        TCellAddress::TopLeftOfRanges({TXlsCellRange::Create(3, 4, 5, 6), TXlsCellRange::Create(2, 7, 8, 9)}, true),
        TCellAddress::Create(3, 5));
    EXPECT_EQ(TCellAddress::TopLeftOfRanges({}, false), TCellAddress::Create(0, 0));
}

TEST(XlsCellRange, ParseTextReadsPlainRangesOnly) {
    EXPECT_EQ(TXlsCellRange::ParseText(u" A1:B2 "), TXlsCellRange::Create(1, 1, 2, 2));
    // Empty text has its own error, InvalidRange; the texts below, which are there but are not
    // plain ranges, raise InvalidCell.
    auto e = CoreError([] { TXlsCellRange::ParseText(u""); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidRange);
    EXPECT_EQ(e.Message(), u"Invalid range: \"\". A valid range is for example A1:A2");
    e = CoreError([] { TXlsCellRange::ParseText(u"Sheet1!A1"); });
    EXPECT_EQ(e.Error(), TEngineError::InvalidCell);
    EXPECT_EQ(CoreError([] { TXlsCellRange::CreateFromText(u"A1:C3:D4"); }).Error(), TEngineError::InvalidCell);
}
