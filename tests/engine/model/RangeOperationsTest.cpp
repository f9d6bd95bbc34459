// Range insertion, deletion, moves and clearing in the cell list, checked
// against a dense grid that does the same edits the obvious way.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "engine/formulas/DataToken.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SheetInfo.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/FormulaTextHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// What a cell holds as the grid sees it: kind (n number, s string, f formula,
// b blank), the number, string or formula id, and the XF.
struct TGridCell {
    char Kind = 'b';
    double Number = 0;
    std::u16string Text;
    std::int32_t Xf = 0;
    // Numbers are compared exactly, so a value must come back from the cell list unchanged, not
    // just close.
    bool operator==(const TGridCell&) const = default;
};

struct TGrid {
    std::map<std::pair<int, int>, TGridCell> Cells;
    std::map<int, int> RowHeights; // rows with a ROW record
    bool operator==(const TGrid&) const = default;
};

// Makes a formula of a single integer token whose value is the id, so that Read can recognise a
// copied or moved formula without parsing text.
std::unique_ptr<TParsedTokenList> FormulaTokens(int id) {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(TTokenPtr(std::make_unique<TIntDataToken>(id).release()));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// Turns a grid cell into the SetValue call for its kind. For a formula the tokens carry the
// identity; the text =1 is the same for all and Read never looks at it.
void Put(TCellList& cells, int row, int col, const TGridCell& c) {
    switch (c.Kind) {
    case 'n':
        cells.SetValue(row, col, c.Xf, TCellValue(c.Number));
        break;
    case 's':
        cells.SetValue(row, col, c.Xf, TCellValue(c.Text));
        break;
    case 'f':
        cells.SetValue(row, col, FormulaTokens(static_cast<int>(c.Number)), c.Xf, TCellValue(TFormula::Create(u"=1")));
        break;
    default:
        cells.SetValue(row, col, c.Xf, TCellValue());
        break;
    }
}

// Turns the cell list back into a grid, so that a test can compare it with a model. Only formulas
// made by FormulaTokens can be read, because the cast of the first token is unchecked. Rows
// without a record get no height, and rows without a cell list give no cells.
TGrid Read(TCellList& cells) {
    TGrid g;
    std::int32_t formulas = 0;
    for (int r = 0; r < cells.GetCount(); ++r) {
        if (TRowRecord* rec = cells.GetRowRecord(r)) g.RowHeights[r] = rec->GetHeight();
        TCellAndRowRecordList* row = cells.GetRowList(r);
        if (!row) continue;
        for (int i = 0; i < row->Count(); ++i) {
            const TCell& cell = row->GetCell(i);
            TGridCell c;
            c.Xf = cell.GetXF();
            if (TParsedTokenList* tokens = cell.GetFormulaTokens()) {
                c.Kind = 'f';
                c.Number = static_cast<TIntDataToken*>(tokens->GetToken(0))->GetValue();
                ++formulas;
            } else if (!cell.IsBlank()) {
                std::int32_t xf = 0;
                TCellValue v;
                cells.GetValue(r, cell.GetCol(), -1, xf, v);
                if (v.IsNumber()) {
                    c.Kind = 'n';
                    c.Number = v.AsNumber();
                } else {
                    c.Kind = 's';
                    c.Text = v.StringValueText();
                }
            }
            g.Cells[{r, cell.GetCol()}] = c;
        }
    }
    // Every formula in the rows is on the formula list exactly once.
    EXPECT_EQ(formulas, cells.GetFormulaCache().Count());
    return g;
}

void LoadGrid(TCellList& cells, const TGrid& g) {
    for (const auto& [rc, c] : g.Cells)
        Put(cells, rc.first, rc.second, c);
    for (const auto& [r, h] : g.RowHeights)
        cells.SetRowHeight(r, h);
}

// ---- the dense model ----

TGrid ModelInsertRows(const TGrid& g, int top, int bottom, int left, int right, int dest, int count, bool whole) {
    // Inserts count copies of rows top..bottom before dest, in all columns or only in left..right.
    // Each copy takes its cells from g, the state before the shift, so a source at or below dest
    // needs no correction. With top 2, bottom 3, dest 5 and count 2, n is 4: row 5 moves to 9 and
    // the copies fill 5..6 and 7..8.
    const int n = count * (bottom - top + 1);
    auto shifts = [&](int col) { return whole || (col >= left && col <= right); };
    TGrid out;
    for (const auto& [rc, c] : g.Cells) {
        const auto [r, col] = rc;
        out.Cells[{r >= dest && shifts(col) ? r + n : r, col}] = c;
    }
    for (const auto& [r, h] : g.RowHeights)
        out.RowHeights[whole && r >= dest ? r + n : r] = h;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i <= bottom - top; ++i) {
            const int d = dest + k * (bottom - top + 1) + i;
            for (const auto& [rc, c] : g.Cells)
                if (rc.first == top + i && shifts(rc.second)) out.Cells[{d, rc.second}] = c;
            if (whole) {
                // A copied row takes the source's height, and has none if the source has none.
                out.RowHeights.erase(d);
                if (auto it = g.RowHeights.find(top + i); it != g.RowHeights.end()) out.RowHeights[d] = it->second;
            }
        }
    return out;
}

TGrid ModelDeleteRows(const TGrid& g, int top, int bottom, int left, int right, bool whole) {
    // Drops the cells of rows top..bottom and moves those below up by n; deleting rows 3..5 brings
    // row 6 to 3. Columns outside the band stay, and so do all heights unless whole rows go.
    const int n = bottom - top + 1;
    auto inside = [&](int col) { return whole || (col >= left && col <= right); };
    TGrid out;
    for (const auto& [rc, c] : g.Cells) {
        const auto [r, col] = rc;
        if (!inside(col) || r < top) {
            out.Cells[rc] = c;
        } else if (r > bottom) {
            out.Cells[{r - n, col}] = c;
        }
    }
    for (const auto& [r, h] : g.RowHeights)
        if (!whole || r < top)
            out.RowHeights[r] = h;
        else if (r > bottom)
            out.RowHeights[r - n] = h;
    return out;
}

TGrid ModelInsertCols(const TGrid& g, int top, int bottom, int left, int right, int dest, int count) {
    // Works like ModelInsertRows turned on its side: only rows top..bottom shift, by w columns for
    // each copy, and copies are again taken from g. With left 2, right 3, dest 5 and count 2,
    // column 5 moves to 9 and the copies fill 5..6 and 7..8. Row heights have no part in it.
    const int w = right - left + 1;
    TGrid out;
    out.RowHeights = g.RowHeights;
    for (const auto& [rc, c] : g.Cells) {
        const auto [r, col] = rc;
        out.Cells[{r, r >= top && r <= bottom && col >= dest ? col + count * w : col}] = c;
    }
    for (int k = 0; k < count; ++k)
        for (const auto& [rc, c] : g.Cells)
            if (rc.first >= top && rc.first <= bottom && rc.second >= left && rc.second <= right)
                out.Cells[{rc.first, dest + k * w + rc.second - left}] = c;
    return out;
}

TGrid ModelDeleteCols(const TGrid& g, int top, int bottom, int left, int right) {
    // Within rows top..bottom, columns left..right vanish and those to the right move left by w.
    // Other rows and all heights stay.
    const int w = right - left + 1;
    TGrid out;
    out.RowHeights = g.RowHeights;
    for (const auto& [rc, c] : g.Cells) {
        const auto [r, col] = rc;
        if (r < top || r > bottom || col < left)
            out.Cells[rc] = c;
        else if (col > right)
            out.Cells[{r, col - w}] = c;
    }
    return out;
}

TGrid ModelMove(const TGrid& g, int top, int bottom, int left, int right, int newRow, int newCol, bool wholeRows) {
    // The first pass keeps what lies outside both source and target, so old target cells are lost
    // even where the source cell is empty. The second writes the source cells from g, which makes
    // an overlap of source and target harmless: moving rows 0..4 to 2..6 still finds the old row
    // 2.
    auto inSource = [&](int r, int c) { return r >= top && r <= bottom && c >= left && c <= right; };
    const int nb = newRow + bottom - top, nr = newCol + right - left;
    auto inDest = [&](int r, int c) { return r >= newRow && r <= nb && c >= newCol && c <= nr; };
    TGrid out;
    for (const auto& [rc, c] : g.Cells)
        if (!inSource(rc.first, rc.second) && !inDest(rc.first, rc.second)) out.Cells[rc] = c;
    for (const auto& [rc, c] : g.Cells)
        if (inSource(rc.first, rc.second)) out.Cells[{rc.first + newRow - top, rc.second + newCol - left}] = c;
    out.RowHeights = g.RowHeights;
    // Both row spans lose their heights before the source heights are written; the other order
    // would erase new ones where the spans overlap.
    if (wholeRows) {
        for (int r = top; r <= bottom; ++r)
            out.RowHeights.erase(r);
        for (int r = newRow; r <= nb; ++r)
            out.RowHeights.erase(r);
        for (const auto& [r, h] : g.RowHeights)
            if (r >= top && r <= bottom) out.RowHeights[r + newRow - top] = h;
    }
    return out;
}

TGrid RandomGrid(std::mt19937& rng) {
    TGrid g;
    std::uniform_int_distribution<int> row(0, 24), col(0, 9), kind(0, 3), xf(0, 3), num(0, 1000);
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) {
        TGridCell c;
        c.Xf = xf(rng);
        switch (kind(rng)) {
        case 0:
            c.Kind = 'n';
            c.Number = num(rng) / 3.0; // some fit an RK value, some do not
            break;
        case 1:
            c.Kind = 's';
            c.Text = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + num(rng) % 26));
            break;
        case 2:
            c.Kind = 'f';
            c.Number = num(rng);
            break;
        default:
            c.Kind = 'b';
            if (c.Xf == 0) c.Xf = 1; // a blank with XF 0 is no cell
            break;
        }
        // Braces fix the order of the two draws, row before column. A position drawn twice keeps
        // the later cell, so there may be fewer than n cells.
        g.Cells[{row(rng), col(rng)}] = c;
    }
    for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i)
        g.RowHeights[row(rng)] = 300 + num(rng);
    return g;
}

TSheetInfo SameSheet(TWorkbookGlobals& globals) {
    return TSheetInfo(0, 0, 0, &globals, &globals, nullptr, nullptr, false);
}

// A range over columns 0..AllCols stands for whole rows, which the tests expect to behave
// differently from a column band: row heights go along.
constexpr int AllCols = MaxColIndex();

} // namespace

// Each round builds a small random sheet in a fresh workbook, applies one random edit to the cell
// list and to the matching model function, and compares cells and heights. To cover a new kind of
// edit, widen pick and add a case with its model.
TEST(RangeOperations, RandomEditsAgreeWithDenseGrid) {
    // The seed is fixed, but the standard does not lay down how uniform_int_distribution draws, so
    // the rounds can differ between standard libraries.
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> pick(0, 6), small(0, 20), span(0, 3), col(0, 7), count(1, 3);
    for (int round = 0; round < 600; ++round) {
        TCellWorkbookStub book;
        TCellList cells(&book.Globals);
        const TGrid start = RandomGrid(rng);
        LoadGrid(cells, start);
        const TGrid loaded = Read(cells);
        // Rows with cells may have gained nothing; the loaded grid is the reference.
        const TSheetInfo info = SameSheet(book.Globals);
        const int top = small(rng), bottom = top + span(rng);
        const int left = col(rng), right = left + span(rng);
        TGrid expected;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        switch (pick(rng)) {
        case 0:
        case 1: { // whole rows (0) or a column band (1) inserted as copies
            // A fresh draw decides this, not the case number: 0, 2, 4 and 6 out of 0..6 give whole
            // rows.
            const bool whole = pick(rng) % 2 == 0;
            int dest = small(rng);
            // A target inside the source would cut the source in two, so it is moved to its first
            // row: rows 5..8 with dest 7 use 5. Inserting right after the source, at bottom + 1,
            // is left as it is.
            if (dest > top && dest <= bottom) dest = top;
            const int n = count(rng);
            const TXlsCellRange src = whole ? TXlsCellRange::Create(top, 0, bottom, AllCols)
                                            : TXlsCellRange::Create(top, left, bottom, right);
            // The second argument picks the kind of insertion: 2 for whole rows, 4 for a band
            // moved down and, in case 3, 5 for columns moved right. The copies are counted in the
            // fifth argument for rows and in the sixth for columns.
            cells.InsertAndCopyRange(src, whole ? 2 : 4, dest, whole ? 0 : left, n, 0, 0, &info);
            expected = ModelInsertRows(loaded, top, bottom, left, right, dest, n, whole);
            break;
        }
        case 2: { // rows deleted, whole or a column band
            const bool whole = pick(rng) % 2 == 0;
            const TXlsCellRange r = whole ? TXlsCellRange::Create(top, 0, bottom, AllCols)
                                          : TXlsCellRange::Create(top, left, bottom, right);
            cells.DeleteRange(r, 1, 0, &info);
            expected = ModelDeleteRows(loaded, top, bottom, left, right, whole);
            break;
        }
        case 3: { // columns inserted as copies
            int dest = col(rng);
            if (dest > left && dest <= right) dest = left;
            const int n = count(rng);
            cells.InsertAndCopyRange(TXlsCellRange::Create(top, left, bottom, right), 5, top, dest, 0, n, 0, &info);
            expected = ModelInsertCols(loaded, top, bottom, left, right, dest, n);
            break;
        }
        case 4: // columns deleted
            cells.DeleteRange(TXlsCellRange::Create(top, left, bottom, right), 0, 1, &info);
            expected = ModelDeleteCols(loaded, top, bottom, left, right);
            break;
        case 5: { // a block moved, possibly over itself
            const int nr = small(rng), nc = col(rng);
            // The last argument is drawn at random because the expected grid is the same for both
            // values.
            cells.MoveRange(TXlsCellRange::Create(top, left, bottom, right), nr, nc, &info, pick(rng) % 2 == 0);
            expected = ModelMove(loaded, top, bottom, left, right, nr, nc, false);
            break;
        }
        default: { // whole rows moved
            const int nr = small(rng);
            cells.MoveRange(TXlsCellRange::Create(top, 0, bottom, AllCols), nr, 0, &info, false);
            expected = ModelMove(loaded, top, bottom, 0, AllCols, nr, 0, true);
            break;
        }
        }
        const TGrid got = Read(cells);
        ASSERT_EQ(got.Cells, expected.Cells);
        ASSERT_EQ(got.RowHeights, expected.RowHeights);
    }
}

TEST(RangeOperations, TwoCopiesOfThreeWholeRowsFromBelow) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    const TSheetInfo info = SameSheet(book.Globals);
    for (int r = 0; r < 20; ++r)
        cells.SetValue(r, 0, 0, TCellValue(double(r)));
    // The source, rows 12..14, sits below the insertion and is read from its shifted place.
    cells.InsertAndCopyRange(TXlsCellRange::Create(12, 0, 14, AllCols), 2, 10, 0, 2, 0, 0, &info);
    std::vector<double> column;
    for (int r = 0; r < cells.GetCount(); ++r) {
        std::int32_t xf;
        TCellValue v;
        cells.GetValue(r, 0, -1, xf, v);
        column.push_back(v.AsNumber());
    }
    std::vector<double> expected;
    for (int r = 0; r < 10; ++r)
        expected.push_back(r);
    for (int k = 0; k < 2; ++k)
        for (int r = 12; r <= 14; ++r)
            expected.push_back(r);
    // All old rows from 10 on follow, 12..14 among them: six rows were inserted and the source
    // itself stays.
    for (int r = 10; r < 20; ++r)
        expected.push_back(r);
    EXPECT_EQ(column, expected);
}

TEST(RangeOperations, CopyModes) {
    TCellWorkbookStub book;
    const TSheetInfo info = SameSheet(book.Globals);
    auto setup = [&](TCellList& cells) {
        cells.SetValue(0, 0, 1, TCellValue(5.0));
        cells.SetValue(0, 1, 2, TCellValue(std::u16string(u"x")));
        cells.SetValue(0, 2, FormulaTokens(7), 3, TCellValue(TFormula::Create(u"=1")));
    };
    struct Case {
        int Mode;
        std::string Row1; // kinds of columns 0..2 in the copy
    };
    // Mode 0 copies all cells, 1 only formulas, 2 nothing, and 5 the formats alone as blank cells;
    // a dash is a column without a cell.
    for (const Case& c : {Case{0, "nsf"}, Case{1, "--f"}, Case{2, "---"}, Case{5, "bbb"}}) {
        TCellList cells(&book.Globals);
        setup(cells);
        cells.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, AllCols), 2, 1, 0, 1, 0, c.Mode, &info);
        const TGrid g = Read(cells);
        std::string kinds;
        for (int col = 0; col < 3; ++col) {
            auto it = g.Cells.find({1, col});
            kinds += it == g.Cells.end() ? '-' : it->second.Kind;
            if (it != g.Cells.end()) EXPECT_EQ(it->second.Xf, col + 1) << "mode " << c.Mode;
        }
        EXPECT_EQ(kinds, c.Row1) << "mode " << c.Mode;
        // The source row above the insertion stays as it was.
        EXPECT_EQ(g.Cells.at({0, 0}).Kind, 'n');
    }
}

TEST(RangeOperations, ClearingValuesAndFormats) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    cells.SetValue(0, 0, 2, TCellValue(5.0));
    cells.SetValue(0, 1, 3, TCellValue());
    cells.SetValue(0, 2, 2, TCellValue(6.0));
    cells.ClearRangeValues(TXlsCellRange::Create(0, 0, 0, 1));
    TGrid g = Read(cells);
    EXPECT_EQ(g.Cells.at({0, 0}), (TGridCell{'b', 0, u"", 2}));
    EXPECT_EQ(g.Cells.at({0, 2}).Kind, 'n');
    // Formats go back to XF 0. Columns 0 and 1 are blank by now, and a blank with XF 0 is no cell,
    // so only the number 6 is left.
    cells.ClearRangeFormats(TXlsCellRange::Create(0, 0, 0, 2));
    g = Read(cells);
    EXPECT_EQ(g.Cells.size(), 1u); // blanks gone
    EXPECT_EQ(g.Cells.at({0, 2}), (TGridCell{'n', 6, u"", 0}));
    cells.ClearRange(TXlsCellRange::Create(0, 0, 5, 5));
    EXPECT_TRUE(Read(cells).Cells.empty());
}

TEST(RangeOperations, FormulasFollowInsertedDeletedAndMovedCells) {
    TCellWorkbookStub stub;
    TFormulaBook book;
    stub.FormulaBook = &book;
    TCellList cells(&stub.Globals);
    const TSheetInfo info = SameSheet(stub.Globals);
    auto put = [&](int row, int col, const std::u16string& text) {
        cells.SetValue(row, col, ParseText(&book, text, row, col), 0, TCellValue(TFormula::Create(text)));
    };
    // Writes a formula as seen from its own cell, since relative references depend on it; (none)
    // marks a cell without a formula.
    auto text = [&](int row, int col) {
        const TParsedTokenList* tokens = cells.GetFormulaTokens(row, col);
        return tokens ? WriteText(*tokens, &book, false, row, col) : std::u16string(u"(none)");
    };
    // Positions in code count from 0 and those in formulas from 1: these are A1, C10 and A12.
    put(0, 0, u"=A5+$B$6");
    put(9, 2, u"=A1*2");
    put(11, 0, u"=SUM(A3:A5)");

    // Two empty whole rows at row 3: references below row 3 move, the formulas too.
    cells.InsertAndCopyRange(TXlsCellRange::Create(3, 0, 3, AllCols), 2, 3, 0, 2, 0, 2, &info);
    // A5 and $B$6 both lie below the two new rows and move by 2, for an insertion shifts absolute
    // references too. C10 is now C12, but its reference A1 is above the insertion and stays.
    EXPECT_EQ(text(0, 0), u"=A7+$B$8");
    EXPECT_EQ(text(11, 2), u"=A1*2");
    EXPECT_EQ(text(13, 0), u"=SUM(A3:A7)"); // the insertion lies inside the area

    // A copy of row 12 (C12) into a new row 14 shifts its relative reference.
    cells.InsertAndCopyRange(TXlsCellRange::Create(11, 0, 11, AllCols), 2, 14, 0, 1, 0, 0, &info);
    // Row 14 is three below row 11, so A1 becomes A4.
    EXPECT_EQ(text(14, 2), u"=A4*2");

    // Moving C12 to E20 alone keeps what it points at; moving A1 makes others follow.
    cells.MoveRange(TXlsCellRange::Create(11, 2, 11, 2), 19, 4, &info, false);
    EXPECT_EQ(text(19, 4), u"=A1*2");
    cells.MoveRange(TXlsCellRange::Create(0, 0, 0, 0), 0, 5, &info, true);
    EXPECT_EQ(text(0, 5), u"=A7+$B$8");
    EXPECT_EQ(text(19, 4), u"=F1*2");

    // Deleting row 7 (A7) turns references to it into errors.
    cells.DeleteRange(TXlsCellRange::Create(6, 0, 6, AllCols), 1, 0, &info);
    // The absolute reference pointed to row 8, below the deleted one, so it moves up to row 7.
    EXPECT_EQ(text(0, 5), u"=#REF!+$B$7");
}

TEST(RangeOperations, PartialInsertLeavesOtherColumnsAndRowRecords) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    const TSheetInfo info = SameSheet(book.Globals);
    // Each value is row times 10 plus column, so 41 is the cell that began at row 4, column 1.
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 5; ++c)
            cells.SetValue(r, c, 0, TCellValue(double(r * 10 + c)));
        cells.SetRowHeight(r, 300 + r);
    }
    const TGrid before = Read(cells);
    // Two rows inserted at row 2 in columns B..C only, copying rows 4..4.
    cells.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 4, 2), 4, 2, 1, 2, 0, 0, &info);
    const TGrid after = Read(cells);
    // A row record belongs to all columns, so a partial insertion may not move heights.
    EXPECT_EQ(after.RowHeights, before.RowHeights);
    for (int r = 0; r < 6; ++r)
        for (int c : {0, 3, 4})
            EXPECT_EQ(after.Cells.at({r, c}), before.Cells.at({r, c}));
    EXPECT_EQ(after.Cells.at({2, 1}).Number, 41); // the copy, read from its shifted place (row 6)
    EXPECT_EQ(after.Cells.at({3, 2}).Number, 42);
    EXPECT_EQ(after.Cells.at({4, 1}).Number, 21);
    EXPECT_EQ(after.Cells.at({7, 2}).Number, 52);
}

TEST(RangeOperations, MovingABlockDownOverItselfKeepsEveryCell) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    const TSheetInfo info = SameSheet(book.Globals);
    for (int r = 0; r < 5; ++r)
        cells.SetValue(r, 1, 0, TCellValue(double(r)));
    // Rows 0..4 go to 2..6 and overlap in 2..4. Written from the top down in place, row 0 would
    // replace row 2 before row 2 was read.
    cells.MoveRange(TXlsCellRange::Create(0, 1, 4, 1), 2, 1, &info, false);
    const TGrid g = Read(cells);
    ASSERT_EQ(g.Cells.size(), 5u);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(g.Cells.at({r + 2, 1}).Number, r);
}
