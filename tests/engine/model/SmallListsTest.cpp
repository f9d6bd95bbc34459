/*
 * Tests the small building blocks around sheets: record lists and sections, integer lists,
 * fractions, the value comparer, filters, shared formulas and the cached cells of a chart. Records
 * are mostly made in memory, given to the object, and saved again, with the reported size compared
 * to the bytes written. The shared formula tests follow one token list from the shared formula
 * through a pointer or a reference to the cell that uses it, where relative parts turn into
 * positions. Damaged input must end in an engine error.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/ApproximateFraction.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BaseSection.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/Int32List.h"
#include "engine/model/ObjectCaseInsensitiveComparer.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SharedFormula.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Writes down the list's callbacks in the order they come, so a test can check when they fire and
// with which index.
class THookedList : public TMiscRecordList {
public:
    std::vector<std::string> Log;
    void OnAdd(TBaseRecord* record, std::int32_t index) override { Log.push_back("add " + std::to_string(index)); }
    void OnDelete(TBaseRecord* record, std::int32_t index) override {
        Log.push_back("delete " + std::to_string(index));
    }
};

// The unique_ptr gives up the record and the TItemPtr takes it over; release leaves no second
// owner.
TMiscRecordList::TItemPtr Record(std::int32_t id, TBytes body) {
    return TMiscRecordList::TItemPtr(std::make_unique<TxBaseRecord>(id, std::move(body)).release());
}

// Loading and saving do nothing, so what a test sees comes from the way TBaseSection itself
// handles BOF, EOF and size.
class TTestSection : public TBaseSection {
public:
    void LoadFromStream(TBaseRecordLoader&, TRecordPtr) override {}
    void SaveToStream(IDataStream&, const TSaveData&) override {}
    void SaveRangeToStream(IDataStream&, const TSaveData&, const TXlsCellRange&) override {}
};

} // namespace

TEST(BaseRecordList, HooksCopiesAndSizes) {
    THookedList list;
    EXPECT_EQ(list.TotalSize(), 0);
    TMemoryDataStream empty;
    list.SaveToStream(empty, TSaveData());
    EXPECT_TRUE(empty.Bytes.empty());

    list.Add(Record(0x10, {1, 2}));
    list.Add(Record(0x11, {}));
    // Replacing a record with null fires the delete hook but no add hook, and the slot stays. The
    // size falls from 6 + 4 bytes to the 4 of the second record's header.
    list.SetItem(0, nullptr);
    EXPECT_EQ(list.Log, (std::vector<std::string>{"add 0", "add 1", "delete 0"}));
    EXPECT_EQ(list.TotalSize(), 4);

    THookedList other;
    other.Add(Record(0x20, {9}));
    // Copying appends to what is there and keeps empty slots: 0x20 at index 0, null at 1, 0x11 at
    // 2, hence a count of 3.
    other.CopyFrom(&list, nullptr);
    EXPECT_EQ(other.GetCount(), 3);
    EXPECT_EQ(other.GetItem(2)->GetId(), 0x11);
    // Copying a list onto itself would add to the list being read, so it is refused before
    // anything changes, as the count shows.
    EXPECT_ENGINE_ERROR(other.CopyFrom(&other, nullptr), TEngineError::AdapterInternalError);
    EXPECT_EQ(other.GetCount(), 3);
    EXPECT_ENGINE_ERROR(other.GetItem(3), TEngineError::IndexOutOfBounds);

    TMemoryDataStream out;
    // The empty slot writes nothing: 5 bytes for 0x20 and 4 for 0x11.
    other.SaveToStream(out, TSaveData());
    EXPECT_EQ(out.Bytes, (TBytes{0x20, 0, 1, 0, 9, 0x11, 0, 0, 0}));
    EXPECT_EQ(other.TotalSize(), static_cast<int64_t>(out.Bytes.size()));

    TTestSection section;
    section.SetBOF(TRecordPtr(std::make_unique<TxBaseRecord>(0x809, TBytes(16)).release()));
    // A BOF without an EOF does not make a section complete. Once both are set, the size is 4 + 16
    // for the BOF and 4 for the EOF, 24 in all.
    EXPECT_ENGINE_ERROR(section.TotalSize(), TEngineError::SectionNotLoaded);
    section.SetEOF(TRecordPtr(std::make_unique<TxBaseRecord>(0x0A, TBytes()).release()));
    EXPECT_EQ(section.TotalSize(), 24);
}

TEST(SmallLists, IntegerListsGrowAndCheckIndexes) {
    Int32List list;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Add(i * 10), i);
    // Room for 8 but only 5 entries: index 5 must fail and ToArray must return 5, so both go by
    // the count and not by the capacity.
    EXPECT_EQ(list.GetCapacity(), 8);
    EXPECT_EQ(list.GetItem(4), 40);
    EXPECT_ENGINE_ERROR(list.GetItem(5), TEngineError::IndexOutOfBounds);
    EXPECT_EQ(list.ToArray().size(), 5u);
    UInt32List u;
    // Reserves room without adding entries.
    u.SetCapacity(3);
    EXPECT_EQ(u.GetCount(), 0);
}

TEST(SmallLists, Fractions) {
    struct Case {
        // Largest denominator allowed.
        std::int64_t Max;
        double X;
        std::int64_t Num, Den;
    };
    // With 0.333, the limits 9 and 99 both give 1/3, as no nearer fraction has so small a
    // denominator; a limit of 1000 allows the exact 333/1000. With a limit of 1 only whole numbers
    // remain, and 0.4 is nearer to 0 than to 1.
    const Case cases[] = {
        {9, 0.333, 1, 3}, {99, 0.333, 1, 3}, {1000, 0.333, 333, 1000}, {9, 2.5, 5, 2}, {1, 0.4, 0, 1}};
    for (const Case& c : cases) {
        std::int64_t n = 0, d = 0;
        ApproximateFraction(c.Max, c.X, n, d);
        EXPECT_EQ(n, c.Num) << c.X;
        EXPECT_EQ(d, c.Den) << c.X;
    }
    std::int64_t w = 0, n = 0, d = 0;
    // The whole part carries the sign: -2.5 becomes -2 and 1/2, with the fraction itself positive.
    ApproximateMixedFraction(true, 9, -2.5, w, n, d);
    EXPECT_EQ(std::vector<std::int64_t>({w, n, d}), std::vector<std::int64_t>({-2, 1, 2}));
}

TEST(SmallLists, CaseInsensitiveComparerAndArgumentNames) {
    const auto& cmp = TObjectCaseInsensitiveComparer::Instance();
    EXPECT_EQ(cmp.Compare(TCellValue(u"abc"), TCellValue(u"ABC")), 0);
    EXPECT_TRUE(cmp.Equals(TCellValue(u"abc"), TCellValue(u"ABC")));
    // Values that compare equal must have equal hashes, or a lookup by hash would miss them.
    EXPECT_EQ(cmp.GetHashCode(TCellValue(u"abc")), cmp.GetHashCode(TCellValue(u"ABC")));
    // The kind of value counts before its content: the number 1 is not the text "1", and the
    // number 5 sorts before the text "1" although 5 is the larger figure.
    EXPECT_FALSE(cmp.Equals(TCellValue(1.0), TCellValue(u"1")));
    EXPECT_LT(cmp.Compare(TCellValue(5.0), TCellValue(u"1")), 0);
    EXPECT_EQ(ApiArgumentName(0), u"ActiveSheet");
    EXPECT_EQ(ApiArgumentName(26), u"Position");
    EXPECT_EQ(ApiArgumentName(27), u"");
}

TEST(SmallLists, AutoFilterRecords) {
    // Without drop-downs the filter has nothing to save; -1 must act like 0 and not reduce the
    // size.
    for (int count : {-1, 0}) {
        TAutoFilter filter;
        filter.DropDownCount = count;
        EXPECT_EQ(filter.TotalSize(), 0);
    }
    TAutoFilter filter;
    filter.DropDownCount = 2;
    // The size has to cover the filter records as well as the count of drop-downs, and a clone
    // must bring these records along.
    filter.GetFilters().Add(Record(0x9E, {1, 2, 3}));
    TMemoryDataStream f;
    filter.SaveToStream(f, TSaveData());
    EXPECT_EQ(filter.TotalSize(), static_cast<int64_t>(f.Bytes.size()));
    EXPECT_EQ(filter.Clone(nullptr)->GetFilters().GetCount(), 1);
}

TEST(SharedFormulas, FirstWinsAndCellsGetTheirOwnCopy) {
    // One relative reference, rowOffset rows away from the cell in the same column.
    auto tokensOf = [](std::int32_t rowOffset) {
        std::vector<TTokenPtr> tokens;
        tokens.push_back(TTokenPtr(std::make_unique<TRefNToken>(0x2C, rowOffset, 0, false, false, 1).release()));
        return std::make_unique<TParsedTokenList>(std::move(tokens));
    };
    TShrFmlaRecordList list;
    // The anchor is given as column 2, row 5, while the pointer tokens below take the row first.
    list.Add(std::make_unique<TSharedFormula>(tokensOf(-1), 2, 5));
    // Same anchor, other tokens: the list keeps the first. Had the second replaced it, the
    // reference checked below would be on row 7 - 3 = 4.
    list.Add(std::make_unique<TSharedFormula>(tokensOf(-3), 2, 5));
    EXPECT_EQ(list.Count(), 1);

    // A formula as a file gives it to a cell that shares one: a single token naming the anchor's
    // row and column.
    auto pointer = [](std::int32_t row, std::int32_t col) {
        std::vector<TTokenPtr> tokens;
        tokens.push_back(TTokenPtr(std::make_unique<TExp_Token>(row, col).release()));
        return TFormulaRecord::CreateWithTokens(std::make_unique<TParsedTokenList>(std::move(tokens)), {});
    };
    auto cell = pointer(5, 2);
    // The cell is on row 7 and the offset is -1, so the token put in place of the pointer names
    // row 6. It is counted from the cell, not from the anchor on row 5.
    list.ResolveFormula(*cell, 7, 2);
    const auto* ref = dynamic_cast<const TRefToken*>(cell->GetTokens()->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Row(), 6); // one row above its own cell

    // A pointer to an anchor without a shared formula keeps its pointer.
    auto orphan = pointer(50, 2);
    list.ResolveFormula(*orphan, 51, 2);
    EXPECT_NE(AsExpToken(orphan->GetTokens()->GetToken(0)), nullptr);

    // A SHRFMLA record with no pending pointer formula is a damaged file.
    auto plain = TFormulaRecord::CreateWithTokens(tokensOf(0), {});
    EXPECT_ENGINE_ERROR(list.LoadShrFmla(plain.get(), 0, 0, TBytes(12), nullptr, nullptr), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(list.LoadShrFmla(nullptr, 0, 0, TBytes(12), nullptr, nullptr), TEngineError::FileInvalid);
    // The pointer matches the position 9, 9 passed to the load, so the short body is the only
    // thing left to fail on.
    auto pending = pointer(9, 9);
    TBytes tooShort(10, 0);
    tooShort[8] = 5; // five formula bytes announced, none there
    EXPECT_ENGINE_ERROR(list.LoadShrFmla(pending.get(), 9, 9, tooShort, nullptr, nullptr), TEngineError::FileInvalid);
}

// A formula holds the shared formula whose tokens it uses, and so does every copy made of it
// before the tokens were needed: they outlive the list and the formula they were read for.
TEST(SharedFormulas, CopiesKeepTheSharedTokensOnceTheListAndTheFormulaAreGone) {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(TTokenPtr(std::make_unique<TRefNToken>(0x2C, -1, 0, false, false, 1).release()));
    TRecordPtr copy;
    {
        TShrFmlaRecordList list;
        list.Add(std::make_unique<TSharedFormula>(std::make_unique<TParsedTokenList>(std::move(tokens)), 2, 5));
        // Starts without tokens; ResolvePointer then attaches the shared formula anchored at row
        // 5, column 2, for the cell at row 7, column 2.
        auto formula = TFormulaRecord::CreateWithTokens(nullptr, {});
        ASSERT_TRUE(list.ResolvePointer(*formula, 5, 2, 7, 2));
        EXPECT_FALSE(formula->HasOwnTokens());
        // The copy has to be made while the formula has no tokens of its own; after that it would
        // carry placed tokens and the test would show nothing.
        copy = formula->CloneInto(nullptr);
        // Given tokens of its own, the formula lets the shared ones go.
        formula->SetTokens(nullptr);
    }
    auto& shared = static_cast<TFormulaRecord&>(*copy);
    // Must come before GetTokens, because that call places the tokens for the cell and stores them
    // in the formula.
    EXPECT_FALSE(shared.HasOwnTokens());
    const auto* ref = dynamic_cast<const TRefToken*>(shared.GetTokens()->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Row(), 6); // one row above the cell it was read at
    EXPECT_TRUE(shared.HasOwnTokens());
}

// Evaluation reads shared tokens relative to the cell and wraps at the engine's edges; the
// xls grid wraps sooner, so a formula whose relative parts run past the xls edges evaluates
// its own placed tokens instead.
TEST(SharedFormulas, EvaluationSharesTheTokensWhereTheyNameTheSameCells) {
    std::vector<TTokenPtr> tokens; // the area one row and column either side of the cell
    tokens.push_back(
        TTokenPtr(std::make_unique<TAreaNToken>(0x25, -1, -1, false, false, 1, 1, false, false, 1).release()));
    // This reference keeps the shared formula alive for all the cases, so the address of its
    // tokens can be compared.
    const TSharedFormulaRef shared(
        std::make_unique<TSharedFormula>(std::make_unique<TParsedTokenList>(std::move(tokens)), 0, 0).release());
    struct Case {
        std::int32_t Row, Col, Grid;
        bool Shared;
    };
    // The xls grid ends at row 65535 and column 255. On grid 1, cell 0,5 would reach row -1 and
    // cell 65535,5 row 65536, so they need tokens of their own; cell 65534,254 just reaches the
    // last row and column and still shares. On grid 2 even the corner cells share.
    const Case cases[] = {{5, 5, 1, true},    {0, 5, 1, false},      {5, 0, 1, false}, {65535, 5, 1, false},
                          {5, 255, 1, false}, {65534, 254, 1, true}, {0, 0, 2, true},  {65535, 255, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Row << "," << c.Col << " grid " << c.Grid);
        auto formula = TFormulaRecord::CreateWithTokens(nullptr, {});
        formula->SetSharedTokens(*shared, c.Row, c.Col, c.Grid);
        const TParsedTokenList* used = formula->TokensForEvaluation(c.Row, c.Col);
        // Compares addresses, not contents: sharing means that the very same list is used.
        EXPECT_EQ(used == &shared->Tokens(), c.Shared);
        ASSERT_NE(used, nullptr);
        // Moved away from where it was read, a formula always has tokens of its own.
        EXPECT_NE(formula->TokensForEvaluation(c.Row + 1, c.Col), &shared->Tokens());
    }
}

namespace {

// Every cell record starts with these 6 bytes: row, column and XF, each low byte first. What
// follows depends on the kind of cell.
TBytes CellBody(std::uint16_t row, std::uint16_t col, const TBytes& rest) {
    TBytes body(6 + rest.size());
    body[0] = static_cast<std::uint8_t>(row);
    body[1] = static_cast<std::uint8_t>(row >> 8);
    body[2] = static_cast<std::uint8_t>(col);
    body[3] = static_cast<std::uint8_t>(col >> 8);
    body[4] = 0x0F; // XF, written back as 0
    std::copy(rest.begin(), rest.end(), body.begin() + 6);
    return body;
}

// The 8 bytes of the double follow the cell header unchanged, 14 bytes in all.
TBytes NumberBody(std::uint16_t row, std::uint16_t col, double value) {
    TBytes rest(8);
    std::memcpy(rest.data(), &value, 8);
    return CellBody(row, col, rest);
}

// Feeds records to the series data as a chart substream gives them; true where each was taken.
std::vector<bool> Feed(TSeriesData& data, std::vector<std::pair<std::int32_t, TBytes>> records) {
    std::vector<bool> taken;
    for (auto& [id, body] : records)
        taken.push_back(data.LoadRecord(TxBaseRecord(id, std::move(body))));
    return taken;
}

} // namespace

// A cache as Excel writes it: DIMENSIONS, SIINDEX 2 (no categories), SIINDEX 1 with two series of two
// points (a NUMBER, a LABEL, a BLANK and a BOOLERR), SIINDEX 3. Written back record for record, with XF 0.
TEST(SeriesData, CachedCellsAreHeldByTheirSIIndexAndMoveWhenASeriesGoes) {
    // First row 0, row after the last 2, first column 0, column after the last 2, then an unused
    // word.
    const TBytes dims{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    TSeriesData data;
    const std::vector<bool> taken = Feed(data, {{0x0200, dims},
                                                {0x1065, {2, 0}},
                                                {0x1065, {1, 0}},
                                                {0x0203, NumberBody(0, 0, 1.5)},
                                                {0x0204, CellBody(0, 1, {1, 0, 0, 'x'})},
                                                {0x0201, CellBody(1, 0, {})},
                                                {0x0205, CellBody(1, 1, {7, 1})},
                                                {0x1065, {3, 0}},
                                                {0x0203, NumberBody(5, 0, 2)}, // follows SIINDEX 3: taken
                                                {0x0023, {1}},                 // any other record ends the cells
                                                {0x0203, NumberBody(6, 0, 3)}});
    // Cells are taken only in a run that begins with an SIINDEX. The record 0x0023 is refused and
    // ends the run, so the NUMBER after it is refused too, although an equal kind of record was
    // taken just before.
    EXPECT_EQ(taken, std::vector<bool>({true, true, true, true, true, true, true, true, true, false, false}));
    ASSERT_EQ(data.Count(), 3);
    // The groups stay in the order they were read, 2, 1, 3, so position 1 holds index 1 and
    // position 2 holds index 3.
    EXPECT_EQ(data.GetItem(1).Index(), 1);
    EXPECT_EQ(data.GetItem(1).Cells().GetRowCellCount(0), 2);
    EXPECT_EQ(data.GetItem(2).Cells().GetRowCellCount(5), 1);

    TMemoryDataStream saved;
    data.SaveToStream(saved, TSaveData());
    EXPECT_EQ(data.TotalSize(), static_cast<std::int64_t>(saved.Bytes.size()));
    auto records = SplitRecords(saved.Bytes);
    // DIMENSIONS, three SIINDEX records, four cells of the series and one of index 3: 1 + 3 + 4 +
    // 1 = 9. The refused records are not among them.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].Body, dims);
    EXPECT_EQ(records[4].Id, 0x0204);
    // Row 0, column 1, and the XF that came in as 0x0F is now 0; the text is untouched.
    EXPECT_EQ(records[4].Body, TBytes({0, 0, 1, 0, 0, 0, 1, 0, 0, 'x'}));
    EXPECT_EQ(records[6].Body, TBytes({1, 0, 1, 0, 0, 0, 7, 1}));

    // The first series goes: the second's cells take column 0; a copy keeps them too.
    data.DeleteSeriesColumn(1);
    const std::unique_ptr<TSeriesData> copy = data.Clone(nullptr);
    TMemoryDataStream after;
    copy->SaveToStream(after, TSaveData());
    records = SplitRecords(after.Bytes);
    // The NUMBER and the BLANK of column 0 are gone, and so is the cell of index 3: 9 - 3 = 6. The
    // SIINDEX records stay even when they hold nothing.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].Id, 0x0204);
    EXPECT_EQ(records[3].Body[2], 0);
    EXPECT_EQ(records[4].Id, 0x0205);
    EXPECT_EQ(records[4].Body[2], 0);
    EXPECT_EQ(records[5].Id, 0x1065); // SIINDEX 3 lost its only cell, in column 0
}

TEST(SeriesData, RequiredRecordsAndDamagedCells) {
    struct TCase {
        std::vector<std::int32_t> Indexes;
        std::vector<std::int32_t> After;
    };
    // Missing indexes are added at the end and not sorted in, so 1, 3 becomes 1, 3, 2. Three
    // entries are enough even when they repeat: 1, 1, 1 gets no 2 or 3.
    for (const TCase& c : {TCase{{1, 3}, {1, 3, 2}}, TCase{{1, 1, 1}, {1, 1, 1}}, TCase{{}, {1, 2, 3}}}) {
        TSeriesData data;
        for (std::int32_t index : c.Indexes)
            data.AddSIIndex(std::make_unique<TChartSIIndexRecord>(index));
        data.EnsureRequired();
        std::vector<std::int32_t> after;
        for (std::int32_t i = 0; i < data.Count(); ++i)
            after.push_back(data.GetItem(i).Index());
        EXPECT_EQ(after, c.After);
        EXPECT_EQ(data.Dimensions, TXlsCellRange::CreateZero());
    }
    // A cell too short for its kind, or past the xls columns, is damage.
    for (auto [id, body] : std::vector<std::pair<std::int32_t, TBytes>>{
             {0x0203, CellBody(0, 0, {1, 2})}, {0x0204, CellBody(0, 0, {})}, {0x0203, NumberBody(0, 300, 1)}}) {
        TSeriesData data;
        // The SIINDEX has to come first. Without it the damaged cell would be refused with false
        // and never examined.
        Feed(data, {{0x1065, {1, 0}}});
        // A NUMBER with 2 of its 8 value bytes, a LABEL that ends after the XF, and column 300
        // where 255 is the last.
        EXPECT_ENGINE_ERROR(Feed(data, {{id, body}}), TEngineError::FileInvalid) << id;
    }
}
