/*
 * Checks three list structures that must follow inserted, deleted and moved rows and columns:
 * lists of cell ranges, page breaks and runs of equal values. Fixed cases show the edges, and two
 * random tests apply the same edits to the list and to a simple dense copy, then compare the two
 * after each edit. Ranges and runs carry a tag or value, kept by Clone, so that pieces split off
 * by an edit can be traced to their origin. The random generators have fixed seeds, so a failing
 * round and step come up again on the next run.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/RangeValuesList.h"
#include "engine/model/RleList.h"
#include "engine/model/SheetInfo.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// A range that remembers which original range its pieces came from.
class TTaggedRange : public TExcelRange {
public:
    int Tag = 0;
    TTaggedRange(int tag, int r1, int c1, int r2, int c2) : TExcelRange(r1, c1, r2, c2), Tag(tag) {}
    // Copies the whole derived object, so a piece split off keeps its Tag; a plain TExcelRange
    // would make the cast in Cells invalid.
    std::unique_ptr<TExcelRange> Clone() const override { return std::make_unique<TTaggedRange>(*this); }
};

using TCellSet = std::set<std::pair<int, int>>;

// Collects the cells covered by all ranges of one tag, and checks on the way that no range is
// inverted and that no two of them share a cell. The list must hold only TTaggedRange objects, as
// the cast is unchecked.
TCellSet Cells(const TRangeValuesList& list, int tag) {
    TCellSet cells;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto& r = static_cast<const TTaggedRange&>(list.GetRange(i));
        if (r.Tag != tag) continue;
        EXPECT_LE(r.FirstRow, r.LastRow);
        EXPECT_LE(r.FirstCol, r.LastCol);
        for (int row = r.FirstRow; row <= r.LastRow; ++row)
            for (int col = r.FirstCol; col <= r.LastCol; ++col)
                EXPECT_TRUE(cells.insert({row, col}).second) << "pieces overlap";
    }
    return cells;
}

// The dense grid: every covered cell holds the piece it belongs to, each piece
// a tag. Rows (or, transposed, columns) are inserted or deleted over the
// columns lo..hi from row top: a piece that reaches the edited rows and
// straddles lo or hi splits there first; cells move with their rows, deleted
// rows vanish, and an inserted cell joins the piece that covered the cells
// just above and below the insertion point.
struct TRangeGrid {
    std::map<std::pair<int, int>, int> Piece;
    // Indexed by piece id. Splits append to it, so ids are never reused and several pieces can
    // carry the same tag.
    std::vector<int> Tag;

    void AddRect(int tag, int r1, int c1, int r2, int c2) {
        Tag.push_back(tag);
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c)
                Piece[{r, c}] = static_cast<int>(Tag.size()) - 1;
    }
    TCellSet Cells(int tag) const {
        TCellSet cells;
        for (auto [cell, piece] : Piece)
            if (Tag[static_cast<size_t>(piece)] == tag) cells.insert(cell);
        return cells;
    }
    // A positive count inserts that many rows at top, a negative one deletes that many from top
    // on. The cells are first turned so that the edited direction comes first, which lets the same
    // steps serve rows and columns, and key turns them back.
    void Edit(bool rows, int top, int lo, int hi, int count) {
        auto key = [&](int r, int c) { return rows ? std::make_pair(r, c) : std::make_pair(c, r); };
        std::map<std::pair<int, int>, int> t; // primary, across
        for (auto [cell, piece] : Piece)
            t[rows ? cell : std::make_pair(cell.second, cell.first)] = piece;
        std::map<int, int> maxR;
        std::map<int, std::array<bool, 3>> parts;
        for (auto [cell, piece] : t) {
            maxR[piece] = std::max(maxR.count(piece) ? maxR[piece] : -1, cell.first);
            parts[piece][cell.second < lo ? 0 : cell.second > hi ? 2 : 1] = true;
        }
        std::map<std::pair<int, int>, int> newPiece; // (piece, part) -> id
        for (auto& [piece, p] : parts) {
            // A piece that ends above top or has no cell within lo..hi is not touched and stays
            // whole.
            if (maxR[piece] < top || !p[1]) continue;
            // The middle part keeps the old id and only the outer parts get new ones. With lo 3
            // and hi 5, a piece over columns 0..9 gives new ids to 0..2 and 6..9, while 3..5 stays
            // the old piece.
            for (int part : {0, 2})
                if (p[static_cast<size_t>(part)]) {
                    Tag.push_back(Tag[static_cast<size_t>(piece)]);
                    newPiece[{piece, part}] = static_cast<int>(Tag.size()) - 1;
                }
        }
        std::map<std::pair<int, int>, int> result;
        for (auto [cell, piece] : t) {
            auto [r, c] = cell;
            const int part = c < lo ? 0 : c > hi ? 2 : 1;
            if (newPiece.count({piece, part})) piece = newPiece[{piece, part}];
            // Columns outside the band and rows above top stay. For a deletion with top 5 and
            // count -3 the bound is 8, so rows 5..7 are dropped and row 8 lands on row 5.
            if (part != 1 || r < top)
                result[key(r, c)] = piece;
            else if (count > 0 || r >= top - count)
                result[key(r + count, c)] = piece;
        }
        // A piece over rows 2..6 grows to 2..8 when two rows go in at 5, since rows 4 and 5 both
        // belong to it. At row 2 there is nothing of it above, so it only moves, to 4..8.
        if (count > 0)
            for (int c = lo; c <= hi; ++c) {
                auto above = t.find({top - 1, c});
                auto below = t.find({top, c});
                if (above != t.end() && below != t.end() && above->second == below->second)
                    for (int i = 0; i < count; ++i)
                        result[key(top + i, c)] = above->second;
            }
        Piece = std::move(result);
    }
};

} // namespace

TEST(RangeValuesList, InsertAndDeleteAgreeWithADenseGrid) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        // The first flag keeps one-cell remnants. The grid keeps them too, so without it the two
        // would part once an edit leaves a single cell.
        TRangeValuesList list(513, true, false, false, false);
        // One grid a tag: ranges of different tags may overlap.
        std::vector<TRangeGrid> grids(6);
        for (int tag = 0; tag < 6; ++tag) {
            const int r1 = static_cast<int>(rng() % 30), c1 = static_cast<int>(rng() % 30);
            const int r2 = r1 + static_cast<int>(rng() % 8), c2 = c1 + static_cast<int>(rng() % 8);
            list.Add(std::make_unique<TTaggedRange>(tag, r1, c1, r2, c2));
            grids[static_cast<size_t>(tag)].AddRect(tag, r1, c1, r2, c2);
        }
        for (int op = 0; op < 50; ++op) {
            const bool rows = rng() % 2 == 0;
            const int top = static_cast<int>(rng() % 40);
            const int lo = static_cast<int>(rng() % 35);
            const int hi = lo + static_cast<int>(rng() % 10);
            const int size = 1 + static_cast<int>(rng() % 3);
            // The count is in blocks of the range's own height or width: n -1 with size 3 deletes
            // three rows, which is why the grid is given n * size.
            const int n = rng() % 2 == 0 ? 1 : -1;
            TXlsCellRange range = rows ? TXlsCellRange::Create(top, lo, top + size - 1, hi)
                                       : TXlsCellRange::Create(lo, top, hi, top + size - 1);
            list.ArrangeInsertRange(range, rows ? n : 0, rows ? 0 : n, nullptr);
            for (int tag = 0; tag < 6; ++tag) {
                TRangeGrid& grid = grids[static_cast<size_t>(tag)];
                grid.Edit(rows, top, lo, hi, n * size);
                // Only the covered cells are compared, not where one piece ends and the next
                // begins. A wrong seam can still show in a later edit, because cells inserted on a
                // seam are not filled.
                ASSERT_EQ(Cells(list, tag), grid.Cells(tag))
                    << "round " << round << " op " << op << " rows " << rows << " top " << top << " lo " << lo << " hi "
                    << hi << " n " << n * size;
            }
        }
    }
}

TEST(RangeValuesList, EdgeCases) {
    TRangeValuesList list(513, false, false, false, false);
    list.Add(std::make_unique<TExcelRange>(10, 0, 20, 0));
    // The insertion is at the range's first row, so the range moves by 3 and does not grow.
    list.ArrangeInsertRange(TXlsCellRange::Create(10, 0, 12, 0), 1, 0, nullptr);
    EXPECT_EQ(list.GetRange(0).FirstRow, 13);
    EXPECT_EQ(list.GetRange(0).LastRow, 23);

    // Deleting rows 5..9.
    TRangeValuesList del(513, true, false, false, false);
    for (auto [a, b] : {std::pair{2, 6}, {6, 8}, {8, 12}, {2, 12}})
        del.Add(std::make_unique<TExcelRange>(a, 0, b, 3));
    del.ArrangeInsertRange(TXlsCellRange::Create(5, 0, 9, 3), -1, 0, nullptr);
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < del.GetCount(); ++i)
        rows.emplace_back(del.GetRange(i).FirstRow, del.GetRange(i).LastRow);
    // 2..6 loses its tail, 6..8 vanishes, 8..12 keeps 10..12, which land on 5..7, and 2..12
    // shrinks by five.
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{2, 4}, {5, 7}, {2, 7}}));

    // Pushed past the last row: it ends there.
    TRangeValuesList edge(513, true, false, false, false);
    edge.Add(std::make_unique<TExcelRange>(MaxRowIndex() - 2, 0, MaxRowIndex(), 0));
    edge.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 9, 0), 1, 0, nullptr);
    EXPECT_EQ(edge.GetRange(0).LastRow, MaxRowIndex());

    // A one-cell remnant goes when single cells are not kept.
    TRangeValuesList merged(513, false, false, false, false);
    merged.Add(std::make_unique<TExcelRange>(0, 0, 0, 6));
    merged.ArrangeInsertRange(TXlsCellRange::Create(0, 1, 0, 5), 1, 0, nullptr);
    EXPECT_EQ(merged.GetCount(), 1); // column 0 and column 6 pieces are single cells; the middle moved
}

TEST(RangeValuesList, JoiningRecordsAndBytes) {
    TRangeValuesList list(432, true, true, true, true);
    list.AddMerging(std::make_unique<TExcelRange>(0, 1, 4, 3));
    list.AddMerging(std::make_unique<TExcelRange>(5, 1, 9, 3));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetRange(0).LastRow, 9);
    list.AddMerging(std::make_unique<TExcelRange>(5, 1, 9, 4));
    EXPECT_EQ(list.GetCount(), 2);

    TRangeValuesList merged(513, false, false, false, false);
    // A record takes 513 ranges here, and an empty list still counts as one record.
    EXPECT_EQ(merged.RecordCount(0), 1);
    EXPECT_EQ(merged.RecordCount(513), 1);
    EXPECT_EQ(merged.RecordCount(514), 2);
    EXPECT_EQ(merged.RangesInRecord(1, 514), 1);
    // Two records with 4 bytes of header and 2 of count are 12 bytes, and 1000 ranges of 8 bytes
    // are 8000.
    EXPECT_EQ(merged.TotalSize(1000, 0), 8012);

    // A whole column reads back as the engine's whole column and writes back as the xls one.
    TRangeValuesList xls(432, true, true, false, false);
    TBytes body{1, 0, 0, 0, 0xFF, 0xFF, 2, 0, 2, 0};
    TxBaseRecord record(0x01BE, body);
    const TxBaseRecord* r = &record;
    std::int32_t pos = 0;
    xls.LoadFromStream(r, pos);
    ASSERT_EQ(xls.GetCount(), 1);
    EXPECT_EQ(xls.GetRange(0).LastRow, MaxRowIndex());
    TMemoryDataStream out;
    xls.SaveRecord(out, 0);
    EXPECT_EQ(out.Bytes, body);
    // A count past the body is a damaged record.
    TxBaseRecord shortRecord(0x01BE, TBytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    r = &shortRecord;
    pos = 0;
    EXPECT_ENGINE_ERROR(xls.LoadFromStream(r, pos), TEngineError::RecordReadError);
    // Outside the xls grid without clamping.
    TRangeValuesList noClamp(513, false, false, false, false);
    noClamp.Add(std::make_unique<TExcelRange>(0, 0, 70000, 0));
    EXPECT_ENGINE_ERROR(noClamp.SaveRecord(out, 0), TEngineError::TooManyRows);
    EXPECT_ENGINE_ERROR(noClamp.CopyFrom(&noClamp), TEngineError::AdapterInternalError);
}

TEST(RangeValuesList, MoveAndClear) {
    TRangeValuesList list(513, true, false, false, false);
    list.Add(std::make_unique<TExcelRange>(0, 0, 3, 3));     // half inside the moved block
    list.Add(std::make_unique<TExcelRange>(10, 10, 10, 11)); // inside the destination
    TSheetInfo info;
    info.InsSheet = info.SourceFormulaSheet = 0;
    // Rows 0..1 go to 10..11 and columns 0..3 to 10..13, so the first range splits and its lower
    // half stays at 2..3. The second range lies under the target and is overwritten.
    list.MoveRange(TXlsCellRange::Create(0, 0, 1, 3), 10, 10, &info);
    std::set<std::vector<int>> got;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TExcelRange& r = list.GetRange(i);
        got.insert({r.FirstRow, r.FirstCol, r.LastRow, r.LastCol});
    }
    EXPECT_EQ(got, (std::set<std::vector<int>>{{10, 10, 11, 13}, {2, 0, 3, 3}}));
    EXPECT_TRUE(list.ClearRange(TXlsCellRange::Create(3, 0, 3, 0)));
    // Taking the corner out of the 2 by 4 block leaves an L that needs two rectangles; the moved
    // block is the third.
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(PageBreaks, AddLoadSaveAndFollowRows) {
    THPageBreakList list;
    list.AddBreak(10, false);
    list.AddBreak(10, false);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.HasBreak(10));
    EXPECT_FALSE(list.HasBreak(11));

    THPageBreakList moves;
    moves.AddBreak(5, false);
    moves.AddBreak(6, false);
    moves.AddBreak(9, false);
    // Breaks at or after 5 move by 3, so 5, 6 and 9 become 8, 9 and 12.
    moves.InsertPositions(5, 3);
    EXPECT_TRUE(moves.HasBreak(8));
    EXPECT_FALSE(moves.HasBreak(5));
    THPageBreakList kept;
    kept.AddBreak(5, true);
    kept.InsertPositions(5, 3);
    EXPECT_TRUE(kept.HasBreak(5));
    THPageBreakList deleted;
    deleted.AddBreak(6, false);
    deleted.AddBreak(9, false);
    // Positions 5..7 go, and the break at 6 with them; the one found at 6 afterwards is the old 9.
    deleted.DeletePositions(5, 3);
    EXPECT_EQ(deleted.GetCount(), 1);
    EXPECT_TRUE(deleted.HasBreak(6));

    THPageBreakList loaded;
    // Three breaks at 7, 3 and 7, each with its first and last column. Loading sorts them, drops
    // the duplicate and widens the last column 255 to the engine's last one.
    TxBaseRecord record(0x1B, TBytes{3, 0, 7, 0, 0, 0, 0xFF, 0, 3, 0, 0, 0, 0xFF, 0, 7, 0, 0, 0, 0xFF, 0});
    loaded.LoadFromRecord(record);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetItem(0).GetPosition(), 3);
    EXPECT_EQ(loaded.GetItem(1).GetMax(), MaxColIndex());
    EXPECT_ENGINE_ERROR(loaded.LoadFromRecord(TxBaseRecord(0x1B, TBytes{2, 0, 1, 0})), TEngineError::FileInvalid);

    // With no break in rows 4..6 nothing is written, not even an empty record.
    EXPECT_EQ(loaded.TotalSize(TXlsCellRange::Create(4, 0, 6, 255)), 0);
    TMemoryDataStream none;
    loaded.SaveToStream(none, TSaveData(), TXlsCellRange::Create(4, 0, 6, 255));
    EXPECT_TRUE(none.Bytes.empty());
}

TEST(PageBreaks, TooManyBreaks) {
    THPageBreakList list;
    for (int i = 0; i < 1024; ++i)
        list.AddBreak(i + 1, false);
    int reports = 0;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo&) { ++reports; });
    TMemoryDataStream stream;
    list.SaveToStream(stream, TSaveData(), TXlsCellRange::CreateNull());
    // The handler holds a reference to the local reports, so it must be taken off before the test
    // ends.
    SetOnTrace(nullptr);
    SetTraceOn(true); // as the engine starts
    EXPECT_EQ(reports, 1);
    // The length word gives the body: 2 bytes of count and 1023 breaks of 6 bytes are 6140, so one
    // of the 1024 was left out and reported.
    EXPECT_EQ(BytesToUInt16(stream.Bytes, 2), 6140);
    EXPECT_EQ(list.TotalSize(TXlsCellRange::CreateNull()), static_cast<int64_t>(stream.Bytes.size()));
    TSaveData strict;
    strict.ErrorActions = 1;
    try {
        list.SaveToStream(stream, strict, TXlsCellRange::CreateNull());
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::TooManyPageBreaks);
    }
}

namespace {

class TValueItem : public TRleItem {
public:
    int Value;
    TValueItem(int first, int last, int value) : Value(value) {
        First = first;
        Last = last;
    }
    // Touching runs are joined when their values are the same. A null or an item of another type
    // gives false, as the dynamic_cast then yields null.
    bool SameValue(const TRleItem* other) const override {
        const auto* o = dynamic_cast<const TValueItem*>(other);
        return o && o->Value == Value;
    }
    std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TValueItem>(*this); }
};

std::vector<std::tuple<int, int, int>> Items(const TRleList& list) {
    std::vector<std::tuple<int, int, int>> items;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto& item = static_cast<const TValueItem&>(list.GetItem(i));
        items.emplace_back(item.First, item.Last, item.Value);
    }
    return items;
}

} // namespace

TEST(RleList, Cases) {
    TRleList a(100);
    a.Add(std::make_unique<TValueItem>(0, 4, 1));
    a.Add(std::make_unique<TValueItem>(5, 9, 1));
    EXPECT_EQ(Items(a), (std::vector<std::tuple<int, int, int>>{{0, 9, 1}}));
    a.Add(std::make_unique<TValueItem>(3, 5, 2));
    EXPECT_EQ(Items(a), (std::vector<std::tuple<int, int, int>>{{0, 2, 1}, {3, 5, 2}, {6, 9, 1}}));

    TRleList b(100);
    b.Add(std::make_unique<TValueItem>(2, 3, 2));
    b.Add(std::make_unique<TValueItem>(8, 12, 3));
    b.Add(std::make_unique<TValueItem>(0, 9, 1));
    EXPECT_EQ(Items(b), (std::vector<std::tuple<int, int, int>>{{0, 9, 1}, {10, 12, 3}}));

    TRleList c(100);
    c.Add(std::make_unique<TValueItem>(0, 9, 1));
    c.DeletePositions(2, 2);
    EXPECT_EQ(Items(c), (std::vector<std::tuple<int, int, int>>{{0, 7, 1}}));
    TRleList d(100);
    d.Add(std::make_unique<TValueItem>(0, 9, 1));
    // Inserted positions stay empty even inside a run, unlike in TRangeValuesList, where a range
    // grows: 5..9 moves to 7..11 and 5..6 is a gap.
    d.InsertPositions(5, 2);
    EXPECT_EQ(Items(d), (std::vector<std::tuple<int, int, int>>{{0, 4, 1}, {7, 11, 1}}));

    TRleList e(MaxColIndex() + 1);
    e.Add(std::make_unique<TValueItem>(3, MaxColIndex(), 1));
    // Two positions go, so the start moves from 3 to 1, but a run that reaches the last position
    // still reaches it.
    e.DeletePositions(0, 2);
    EXPECT_EQ(Items(e), (std::vector<std::tuple<int, int, int>>{{1, MaxColIndex(), 1}}));
    EXPECT_EQ(e.GetAt(-1), nullptr);
    EXPECT_EQ(e.GetAt(MaxColIndex() + 2), nullptr);
}

TEST(RleList, AgreesWithADenseArray) {
    std::mt19937 rng(3);
    constexpr int size = 400;
    for (int round = 0; round < 10; ++round) {
        TRleList list(10000);
        // Zero means no item, so the values drawn for Add start at 1. Nothing is painted past 160
        // (149 + 11), which leaves the rest of the 400 as room for what insertions push down.
        std::vector<int> model(size, 0);
        for (int op = 0; op < 100; ++op) {
            const int p = static_cast<int>(rng() % 150);
            const int n = 1 + static_cast<int>(rng() % 12);
            switch (rng() % 6) {
            case 0:
            case 1: {
                const int v = 1 + static_cast<int>(rng() % 3);
                list.Add(std::make_unique<TValueItem>(p, p + n - 1, v));
                std::fill(model.begin() + p, model.begin() + p + n, v);
                break;
            }
            case 2:
                list.ClearStretch(p, p + n - 1);
                std::fill(model.begin() + p, model.begin() + p + n, 0);
                break;
            case 3:
                list.InsertPositions(p, n);
                model.insert(model.begin() + p, static_cast<size_t>(n), 0);
                model.resize(size);
                break;
            case 4:
                list.DeletePositions(p, n);
                model.erase(model.begin() + p, model.begin() + p + n);
                model.resize(size, 0);
                break;
            default: {
                const int to = static_cast<int>(rng() % 150);
                list.MovePosition(p, to);
                // A move replaces what was at the target, also with nothing when the source is
                // empty, and leaves the source empty unless both are the same.
                model[static_cast<size_t>(to)] = model[static_cast<size_t>(p)];
                if (to != p) model[static_cast<size_t>(p)] = 0;
                break;
            }
            }
            std::vector<int> painted(size, 0);
            int lastEnd = -1;
            for (auto [first, last, value] : Items(list)) {
                ASSERT_GT(first, lastEnd) << "items overlap or are out of order";
                lastEnd = last;
                for (int i = first; i <= last && i < size; ++i)
                    painted[static_cast<size_t>(i)] = value;
            }
            ASSERT_EQ(painted, model) << "round " << round << " op " << op;
        }
    }
}
