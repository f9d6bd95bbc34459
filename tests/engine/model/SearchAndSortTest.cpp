// Find and replace over a sheet, and sorting the lines of a range.
#include <gtest/gtest.h>

#include <map>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/RangeSort.h"
#include "engine/model/CellList.h"
#include "engine/model/SearchAndReplace.h"
#include "engine/model/SheetInfo.h"
#include "tests/support/CellWorkbookStub.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// A sheet of values and XFs by 1-based (row, column); XF 1 is a date format.
class TMapSheet : public ISearchSheet {
public:
    struct TEntry {
        TCellValue Value;
        std::int32_t XF = 0;
    };
    std::map<std::pair<int, int>, TEntry> Cells;

    void Set(int row, int col, const TCellValue& v, int xf = 0) { Cells[{row, col}] = {v, xf}; }
    const TCellValue& At(int row, int col) { return Cells.at({row, col}).Value; }

    // The map is ordered by row first, so its last key holds the highest row.
    std::int32_t GetRowCount() override { return Cells.empty() ? 0 : Cells.rbegin()->first.first; }
    // The last key need not have the highest column, because rows come first in the order, so
    // every cell is looked at.
    std::int32_t GetCellColCount() override {
        int m = 0;
        for (const auto& [rc, e] : Cells)
            m = std::max(m, rc.second);
        return m;
    }
    // The columns come out in rising order because the map is sorted by row and then column.
    // ColToIndex relies on that for its binary search.
    std::vector<int> Cols(int row) {
        std::vector<int> cols;
        for (const auto& [rc, e] : Cells)
            if (rc.first == row) cols.push_back(rc.second);
        return cols;
    }
    std::int32_t ColCountInRow(std::int32_t row) override { return static_cast<int>(Cols(row).size()); }
    // Indexes are 1-based. An index of 0 or one past the row's cells makes at() throw instead of
    // reading outside the vector.
    std::int32_t ColFromIndex(std::int32_t row, std::int32_t index) override { return Cols(row).at(index - 1); }
    // Gives the 1-based index of the first cell at or after col, even when col itself is empty.
    // With cells in columns 1 and 3, column 2 gives 2 and column 4 gives 3, one more than the
    // number of cells.
    std::int32_t ColToIndex(std::int32_t row, std::int32_t col) override {
        const auto cols = Cols(row);
        return static_cast<int>(std::lower_bound(cols.begin(), cols.end(), col) - cols.begin()) + 1;
    }
    TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index) override {
        return GetCellValue(row, ColFromIndex(row, index));
    }
    // A cell that was never set reads as an empty value; find is used so that reading does not add
    // an entry to the map, which would change the row and column counts.
    TCellValue GetCellValue(std::int32_t row, std::int32_t col) override {
        auto it = Cells.find({row, col});
        return it == Cells.end() ? TCellValue() : it->second.Value;
    }
    std::int32_t GetCellXF(std::int32_t row, std::int32_t col) override {
        auto it = Cells.find({row, col});
        return it == Cells.end() ? 0 : it->second.XF;
    }
    bool CellFormatHasDateOrTime(std::int32_t row, std::int32_t col) override { return GetCellXF(row, col) == 1; }
    // The XF comes before the value here but after it in Set, so the two are swapped on the way
    // through.
    void SetCellValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value) override {
        Set(row, col, value, xf);
    }
    TCellValue ConvertStringToCellValue(const TRichString& text, std::int32_t&) override {
        // Only text made up wholly of the digits 0 to 9 becomes a number, so "12" turns into 12.0
        // while "1.5", "-1" and empty text stay text. The check also means that narrowing each
        // character for stod loses nothing.
        if (!text.ToString().empty() && text.ToString().find_first_not_of(u"0123456789") == std::u16string::npos)
            return TCellValue(std::stod(std::string(text.ToString().begin(), text.ToString().end())));
        return TCellValue(text);
    }
    bool GetDates1904() override { return false; }
};

// Searches the whole sheet, as the null range sets no bounds. The flags are passed on in another
// order than they are taken here: FindInSheet wants byColumns, case, formulas and then whole.
TCellAddress Find(TMapSheet& sheet, const TCellValue& what, bool caseInsensitive, bool whole,
                  TCellAddress start = TCellAddress(), bool byColumns = false, bool formulas = false) {
    return FindInSheet(sheet, what, TXlsCellRange::CreateNull(), start, byColumns, caseInsensitive, formulas, whole);
}

// Turns "not found" into (0, 0), which can't be mistaken for a hit because rows and columns start
// at 1.
std::pair<int, int> RC(const TCellAddress& a) {
    return a.IsNull() ? std::pair{0, 0} : std::pair{a.Row, a.Col};
}

} // namespace

TEST(SearchAndReplace, TextMatchesWholeAndPartial) {
    TMapSheet sheet;
    sheet.Set(1, 1, TCellValue(u"xABy"));
    sheet.Set(2, 2, TCellValue(u"AB"));
    sheet.Set(3, 1, TCellValue(123.0));
    // Case ignored: the partial xABy comes first by rows, then the whole AB.
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"ab"), true, false)), std::pair(1, 1));
    // The start cell itself is not searched again. Starting from the first hit at (1, 1) gives the
    // next one at (2, 2), which is how a caller walks through all matches.
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"ab"), true, false, TCellAddress::Create(1, 1))), std::pair(2, 2));
    // With whole set, xABy no longer counts since it only contains the text, so the search goes on
    // to the cell that equals it.
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"ab"), true, true)), std::pair(2, 2));
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"ab"), false, false)), std::pair(0, 0));
    // A number found by its text unless the whole cell must match.
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"12"), false, false)), std::pair(3, 1));
    EXPECT_EQ(RC(Find(sheet, TCellValue(u"12"), false, true)), std::pair(0, 0));
}

TEST(SearchAndReplace, NumbersAgreeWithDateFormats) {
    TMapSheet sheet;
    sheet.Set(1, 1, TCellValue(5.0), 1); // shown as a date
    sheet.Set(2, 1, TCellValue(5.0), 0);
    // Both cells hold 5.0. A plain number skips the one with the date format, although it comes
    // first, and a date value for the same serial number finds only that one.
    EXPECT_EQ(RC(Find(sheet, TCellValue(5.0), false, true)), std::pair(2, 1));
    EXPECT_EQ(RC(Find(sheet, TCellValue::CreateDateTime(DvrDateTime::FromOADate(false, 5.0)), false, true)),
              std::pair(1, 1));
}

TEST(SearchAndReplace, StartCellsContinueInTheNextLine) {
    TMapSheet sheet;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            sheet.Set(r, c, TCellValue(u"k"));
    const TXlsCellRange all = TXlsCellRange::Create(1, 1, 3, 3);
    // Column 3 is the last of the range, so the search has to go on at the left edge of row 2 and
    // not at column 4.
    EXPECT_EQ(RC(FindInSheet(sheet, TCellValue(u"k"), all, TCellAddress::Create(1, 3), false, false, false, true)),
              std::pair(2, 1));
    // By columns, the same happens at the bottom: after row 3 of column 1 comes row 1 of column 2.
    EXPECT_EQ(RC(FindInSheet(sheet, TCellValue(u"k"), all, TCellAddress::Create(3, 1), true, false, false, true)),
              std::pair(1, 2));
    // A later row that starts further left is searched from the range's left edge.
    TMapSheet ragged;
    ragged.Set(1, 3, TCellValue(u"k"));
    ragged.Set(2, 1, TCellValue(u"k"));
    EXPECT_EQ(RC(FindInSheet(ragged, TCellValue(u"k"), all, TCellAddress::Create(1, 2), false, false, false, true)),
              std::pair(1, 3));
    // Row 2 has its only cell in column 1, left of the start column 3. It is found only if the
    // start column limits the first row searched and no later one.
    EXPECT_EQ(RC(FindInSheet(ragged, TCellValue(u"k"), all, TCellAddress::Create(1, 3), false, false, false, true)),
              std::pair(2, 1));
}

TEST(SearchAndReplace, ReplacingKeepsRunsMakesFormulasAndCounts) {
    TMapSheet sheet;
    TDvrFont bold = TDvrFont::InitDefault();
    bold.Style = 1;
    // The first run starts at character 1 and the second at character 2, so only the "b" of "abc"
    // is bold.
    const TRTFRun runs[] = {TRTFRun::Create(1, bold), TRTFRun::Create(2, TDvrFont::InitDefault())};
    sheet.Set(1, 1, TCellValue(TRichString::CreateWithRuns(u"abc", runs)));
    EXPECT_EQ(ReplaceInSheet(sheet, TCellValue(u"b"), TCellValue(u"xyz"), TXlsCellRange::CreateNull(), false, false,
                             false, nullptr),
              1);
    const TRichString& replaced = sheet.At(1, 1).AsStringValue();
    EXPECT_EQ(replaced.ToString(), u"axyzc");
    ASSERT_EQ(replaced.RunCount(), 2);
    EXPECT_EQ(replaced.GetRTFRun(0).FirstChar, 1);
    // "b" became "xyz", two characters longer, so the run behind it moves from 2 to 4. The run
    // that starts at the replaced text stays at 1, and the new text is therefore bold throughout.
    EXPECT_EQ(replaced.GetRTFRun(1).FirstChar, 4);

    // Text "1" replaced by "=A1" becomes a formula; a formula whose result matches is left alone.
    TMapSheet numbers;
    numbers.Set(1, 1, TCellValue(u"1"));
    numbers.Set(1, 2, TCellValue(TFormula::CreateWithResult(u"=0+1", TSingleFormulaValue(1.0))));
    // The result is 1 and not 2: the formula in column 2 shows 1 as well, but it is neither
    // changed nor counted.
    EXPECT_EQ(ReplaceInSheet(numbers, TCellValue(u"1"), TCellValue(u"=A1"), TXlsCellRange::CreateNull(), false, false,
                             true, nullptr),
              1);
    ASSERT_TRUE(numbers.At(1, 1).IsFormula());
    EXPECT_EQ(numbers.At(1, 1).FormulaText(), u"=A1");
    EXPECT_EQ(numbers.At(1, 2).FormulaText(), u"=0+1");

    // A callback that handles the cell: nothing written, still counted.
    TMapSheet handled;
    handled.Set(1, 1, TCellValue(u"q"));
    handled.Set(2, 1, TCellValue(u"q"));
    std::vector<int> indexes;
    // The callback sees each match before it is written, with an index that counts matches from 1.
    // Row 1 sets Handled and so keeps "q", row 2 gets "r", and both are in the returned 2.
    EXPECT_EQ(ReplaceInSheet(handled, TCellValue(u"q"), TCellValue(u"r"), TXlsCellRange::CreateNull(), false, false,
                             true,
                             [&](TReplaceAction& a) {
                                 indexes.push_back(a.Index);
                                 a.Handled = a.Row == 1;
                             }),
              2);
    EXPECT_EQ(indexes, (std::vector{1, 2}));
    EXPECT_EQ(handled.At(1, 1).StringValueText(), u"q");
    EXPECT_EQ(handled.At(2, 1).StringValueText(), u"r");
}

// ---- sort ----

namespace {

// Lines of a cell list moved with its own range operations, counting the calls.
class TCellListSortSheet : public ISortSheet {
public:
    // The cell list is held by reference and must outlive this object. Info points to the same
    // globals for both of its workbook arguments, since all the moves stay within one workbook.
    explicit TCellListSortSheet(TCellList& cells, TWorkbookGlobals& globals)
        : Cells(cells), Info(0, 0, 0, &globals, &globals, nullptr, nullptr, false) {}
    TCellList& Cells;
    TSheetInfo Info;
    int Inserts = 0, Moves = 0, Deletes = 0;

    // The sort counts rows and columns from 1 and the cell list from 0, so every position is
    // lowered by one on the way in, here and in Line.
    TCellValue GetCellValue(std::int32_t row, std::int32_t col) override {
        std::int32_t xf;
        TCellValue v;
        Cells.GetValue(row - 1, col - 1, -1, xf, v);
        return v;
    }
    // Gives the zero-based cells of one line, cut to the sorted range so that cells beside it are
    // not touched. For rows 2 to 5 and columns 2 to 4 sorted by columns, position 3 becomes rows 1
    // to 4 of column 2.
    TXlsCellRange Line(const TXlsCellRange& range, bool byRows, std::int32_t position) const {
        return byRows ? TXlsCellRange::Create(position - 1, range.Left - 1, position - 1, range.Right - 1)
                      : TXlsCellRange::Create(range.Top - 1, position - 1, range.Bottom - 1, position - 1);
    }
    void InsertLine(const TXlsCellRange& range, bool byRows, std::int32_t position) override {
        ++Inserts;
        const TXlsCellRange line = Line(range, byRows, position);
        // The cells shift by one row down or one column across, never both, depending on which
        // kind of line is sorted.
        Cells.InsertAndCopyRange(line, byRows ? 4 : 5, line.Top, line.Left, byRows ? 1 : 0, byRows ? 0 : 1, 2, &Info);
    }
    void DeleteLine(const TXlsCellRange& range, bool byRows, std::int32_t position) override {
        ++Deletes;
        Cells.DeleteRange(Line(range, byRows, position), byRows ? 1 : 0, byRows ? 0 : 1, &Info);
    }
    void MoveLine(const TXlsCellRange& range, bool byRows, std::int32_t from, std::int32_t to) override {
        ++Moves;
        const TXlsCellRange dest = Line(range, byRows, to);
        // Only the top left corner of the target is passed on; the size comes from the source
        // line, which has the same length.
        Cells.MoveRange(Line(range, byRows, from), dest.Top, dest.Left, &Info, false);
    }
};

// Takes zero-based positions and includes the last row, unlike the 1-based ranges given to the
// sort.
std::vector<std::u16string> Column(TCellList& cells, int col, int first, int last) {
    std::vector<std::u16string> out;
    for (int r = first; r <= last; ++r) {
        std::int32_t xf;
        TCellValue v;
        cells.GetValue(r, col, -1, xf, v);
        out.push_back(CellValueToText(v));
    }
    return out;
}

} // namespace

TEST(RangeSort, MixedKindsAscendingAndDescendingWithBlanksLast) {
    for (const bool descending : {false, true}) {
        TCellWorkbookStub book;
        TCellList cells(&book.Globals);
        // One key of each kind, with the blank in the second row, so that it has to move in both
        // directions of sorting.
        const TCellValue keys[] = {TCellValue(3.0),  TCellValue(),     TCellValue(1.0),
                                   TCellValue(u"a"), TCellValue(true), TCellValue::CreateError(42)};
        for (int r = 0; r < 6; ++r) {
            cells.SetValue(r, 0, 0, keys[r]);
            cells.SetValue(r, 1, 0, TCellValue(double(r))); // where the row came from
        }
        TCellListSortSheet sheet(cells, book.Globals);
        SortRangeLines(sheet, TXlsCellRange::Create(1, 1, 6, 2), true, nullptr,
                       {descending ? TSortOrder::Descending : TSortOrder::Ascending}, {1});
        // Ascending puts numbers before text, then logical values, then errors. Descending turns
        // that order round for all but the blank, which stays at the end both times.
        const std::vector<std::u16string> expected =
            descending ? std::vector<std::u16string>{u"#N/A", u"TRUE", u"a", u"3", u"1", u""}
                       : std::vector<std::u16string>{u"1", u"3", u"a", u"TRUE", u"#N/A", u""};
        EXPECT_EQ(Column(cells, 0, 0, 5), expected);
        // The second column travelled with its row, and the temporary row is gone.
        EXPECT_EQ(Column(cells, 1, 0, 5), descending
                                              ? (std::vector<std::u16string>{u"5", u"4", u"3", u"0", u"2", u"1"})
                                              : (std::vector<std::u16string>{u"2", u"0", u"3", u"4", u"5", u"1"}));
        // Zero-based row 6 is the seventh row, right below the six that were sorted.
        EXPECT_EQ(cells.GetRowCellCount(6), 0);
    }
}

TEST(RangeSort, StableAndIdleWhenSorted) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    const double keys[] = {2, 1, 2, 1, 2};
    for (int r = 0; r < 5; ++r) {
        cells.SetValue(r, 0, 0, TCellValue(keys[r]));
        cells.SetValue(r, 1, 0, TCellValue(double(r)));
    }
    TCellListSortSheet sheet(cells, book.Globals);
    SortRangeLines(sheet, TXlsCellRange::Create(1, 1, 5, 2), true, nullptr, {}, {1});
    // Equal keys keep their order: rows 1 and 3 hold key 1 and come first, then rows 0, 2 and 4
    // with key 2.
    EXPECT_EQ(Column(cells, 1, 0, 4), (std::vector<std::u16string>{u"1", u"3", u"0", u"2", u"4"}));
    // One spare line is enough for the whole sort. Row 1 goes to 0, 3 to 1, 2 to 3 and 0 to 2,
    // which is a single ring of moves, and row 4 is already in place.
    EXPECT_EQ(sheet.Inserts, 1);
    EXPECT_EQ(sheet.Deletes, 1);

    TCellListSortSheet again(cells, book.Globals);
    SortRangeLines(again, TXlsCellRange::Create(1, 1, 5, 2), true, nullptr, {}, {1});
    // The cells are now in order from the first sort, so the second must not insert, move or
    // delete any line.
    EXPECT_EQ(again.Inserts + again.Moves + again.Deletes, 0);
}

TEST(RangeSort, ColumnsByAKeyRowStayInsideTheRange) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    // B2:D5 sorted by row 3; column A and row 6 stay.
    const double key[] = {30, 10, 20};
    for (int c = 1; c <= 3; ++c) {
        for (int r = 1; r <= 4; ++r)
            cells.SetValue(r, c, 0, TCellValue(r == 2 ? key[c - 1] : double(c * 100 + r)));
        cells.SetValue(5, c, 0, TCellValue(double(c)));
    }
    cells.SetValue(2, 0, 0, TCellValue(99.0));
    TCellListSortSheet sheet(cells, book.Globals);
    // Sorting columns, the key 3 is a row number of the sheet and not a position within the range,
    // which starts at row 2.
    SortRangeLines(sheet, TXlsCellRange::Create(2, 2, 5, 4), false, nullptr, {}, {3});
    std::vector<std::u16string> row3, row5, row6;
    for (int c = 0; c <= 3; ++c) {
        std::int32_t xf;
        TCellValue v;
        cells.GetValue(2, c, -1, xf, v);
        row3.push_back(CellValueToText(v));
        cells.GetValue(4, c, -1, xf, v);
        row5.push_back(CellValueToText(v));
        cells.GetValue(5, c, -1, xf, v);
        row6.push_back(CellValueToText(v));
    }
    EXPECT_EQ(row3, (std::vector<std::u16string>{u"99", u"10", u"20", u"30"}));
    // Row 5 followed the keys: 204 came from the column with 10, 304 from the one with 20 and 104
    // from the one with 30.
    EXPECT_EQ(row5, (std::vector<std::u16string>{u"", u"204", u"304", u"104"}));
    // Row 6 lies just below the range and must keep 1, 2, 3, even though the columns above it have
    // changed places.
    EXPECT_EQ(row6, (std::vector<std::u16string>{u"", u"1", u"2", u"3"}));
}

TEST(RangeSort, KeyComparison) {
    // Without keys only eight columns count; a short order list sorts the rest ascending.
    TKeyItem a{0, {TCellValue(1.0), TCellValue(5.0)}}, b{1, {TCellValue(1.0), TCellValue(4.0)}};
    // The first keys are equal, so 5 against 4 decides. The order list has no second entry, so
    // that column is ascending and a comes after b.
    EXPECT_GT(CompareKeyItems(a, b, {TSortOrder::Descending}, nullptr), 0);
    // Now the second column is descending, and the same 5 puts a before b.
    EXPECT_LT(CompareKeyItems(a, b, {TSortOrder::Ascending, TSortOrder::Descending}, nullptr), 0);
    TKeyItem empty{2, {TCellValue()}}, one{3, {TCellValue(1.0)}};
    // A blank comes after a value even when descending, so its comparison must not be turned round
    // with the others.
    EXPECT_GT(CompareKeyItems(empty, one, {TSortOrder::Descending}, nullptr), 0);
}
