// Formulas following inserted, deleted, copied and moved cells, and the other
// token operations the model uses.
#include <gtest/gtest.h>

#include "engine/formulas/FormulaBounds.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/formulas/XlsxChartFormulaRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Extern sheets of the stub book that name one local sheet.
struct TStubReferences : IFormulaReferences {
    // Holds the book by reference: the book must outlive this object, and extern sheets that
    // parsing adds later are visible here.
    explicit TStubReferences(TFormulaWorkbookStub& book) : Book(book) {}
    // Maps an extern sheet index to the 0-based position of its sheet in the book. The answer is
    // -1 for an index out of range, an entry that names another book, an entry spanning several
    // sheets (First differs from Last), or a sheet name the book does not hold.
    int32_t GetLocalSheetOfRef(int32_t externSheet) const override {
        if (externSheet < 0 || externSheet >= static_cast<int32_t>(Book.ExternSheets.size())) return -1;
        const auto& e = Book.ExternSheets[static_cast<size_t>(externSheet)];
        if (!e.Book.empty() || e.First != e.Last) return -1;
        for (size_t i = 0; i < Book.Sheets.size(); ++i)
            if (Book.Sheets[i] == e.First) return static_cast<int32_t>(i);
        return -1;
    }
    bool IsLocalSheetRef(int32_t externSheet) const override { return GetLocalSheetOfRef(externSheet) >= 0; }
    // The sheet comes in 0-based and the book's lookup counts from 1, hence the + 1. The first
    // argument is ignored.
    int32_t GetOrAddLocalSheetRef1(int32_t, int32_t sheet) override {
        return Book.GetExternSheetIndexForLocalSheet(sheet + 1);
    }
    TFormulaWorkbookStub& Book;
};

struct TArrangeCase {
    const char16_t* Before;
    const char16_t* After;
};

// The formula stays on its own sheet, so destination equals formula sheet; copies to another sheet
// change DestSheet afterwards. Without refs, 3-D references cannot be resolved, which suits
// formulas that have none.
TArrangeSheetInfo OnSheet(int32_t insSheet, int32_t formulaSheet, IFormulaReferences* refs = nullptr) {
    TArrangeSheetInfo info;
    info.InsSheet = insSheet;
    info.FormulaSheet = formulaSheet;
    info.DestSheet = formulaSheet;
    info.SourceReferences = refs;
    info.DestReferences = refs;
    return info;
}

// Rows given 0-based; the block spans every column unless given.
void CheckInsert(const std::vector<TArrangeCase>& cases, TXlsCellRange range, int32_t rowCount, int32_t colCount,
                 const TArrangeSheetInfo& info, int32_t copyRows = 0, bool keepAbsolute = false) {
    TFormulaBook book;
    for (const TArrangeCase& c : cases) {
        // Arranging edits the tokens in place, so each case parses its own list. The two zeros
        // after the range place the formula in A1.
        auto tokens = ParseText(&book, c.Before);
        TTokenManipulator::ArrangeInsertRange(*tokens, range, 0, 0, rowCount, colCount, copyRows, 0, info,
                                              keepAbsolute);
        EXPECT_EQ(WriteText(*tokens, &book), c.After) << ToUtf8(c.Before);
    }
}

} // namespace

// The shift is the block's height times the row count, here 2 * 1. A10 (row index 9) is at or
// below index 3 and becomes A12, A3 (index 2) stays, and a range that starts above the block grows
// at its end. A whole-column reference has nowhere to grow, and the last row of the sheet is
// pushed off it.
TEST(ArrangeTokens, InsertedRows) {
    // Two whole rows inserted at row 4.
    CheckInsert({{u"=A10", u"=A12"},
                 {u"=$A$10", u"=$A$12"},
                 {u"=A3", u"=A3"},
                 {u"=A1:A10", u"=A1:A12"},
                 {u"=A:A", u"=A:A"},
                 {u"=A1048576", u"=#REF!"}},
                TXlsCellRange::Create(3, 0, 4, MaxColIndex()), 1, 0, OnSheet(0, 0));
}

// A count of -1 deletes the block, rows 4 to 6. References below it move up by 3, a range reaching
// past it shrinks (A3:A10 to A3:A7), and a cell or range lying wholly inside it is lost.
TEST(ArrangeTokens, DeletedRows) {
    CheckInsert(
        {{u"=A6", u"=#REF!"}, {u"=A10", u"=A7"}, {u"=A3:A10", u"=A3:A7"}, {u"=A5:A6", u"=#REF!"}, {u"=A2", u"=A2"}},
        TXlsCellRange::Create(3, 0, 5, MaxColIndex()), -1, 0, OnSheet(0, 0));
}

TEST(ArrangeTokens, InsertedColumnsAndPartialBlocks) {
    // Columns B and C are the block, so C1 moves right by 2 to E1 and A1:C1 widens.
    CheckInsert({{u"=C1", u"=E1"}, {u"=A1:C1", u"=A1:E1"}, {u"=A1", u"=A1"}},
                TXlsCellRange::Create(0, 1, MaxRowIndex(), 2), 0, 1, OnSheet(0, 0));
    // Cells inserted in columns A to C only, shifting down.
    CheckInsert({{u"=B10", u"=B12"}, {u"=D10", u"=D10"}, {u"=B1:D10", u"=B1:D10"}}, TXlsCellRange::Create(3, 0, 4, 2),
                1, 0, OnSheet(0, 0));
}

TEST(ArrangeTokens, OtherSheetsFollowThroughThreeDReferences) {
    TFormulaBook book;
    TStubReferences refs(book);
    // A10 without a sheet means the formula's own Sheet2 and must not move, although its row lies
    // below the insertion. Sheet1!A10 moves once refs resolves its extern sheet to local sheet 0,
    // the one being edited.
    const TXlsCellRange rows = TXlsCellRange::Create(3, 0, 4, MaxColIndex());
    // The formula lives on Sheet2; rows are inserted into Sheet1.
    for (const TArrangeCase& c :
         {TArrangeCase{u"=A10+Sheet1!A10", u"=A10+Sheet1!A12"}, TArrangeCase{u"=Sheet2!A10", u"=Sheet2!A10"}}) {
        auto tokens = ParseText(&book, c.Before, 0, 0, false, false, 2);
        TTokenManipulator::ArrangeInsertRange(*tokens, rows, 0, 0, 1, 0, 0, 0, OnSheet(0, 1, &refs), false);
        EXPECT_EQ(WriteText(*tokens, &book), c.After);
    }
}

// A row count of 0 with a copy offset of 10 means nothing is inserted: the formula itself is
// copied 10 rows down. Relative rows follow it, and keepAbsolute holds the absolute ones.
TEST(ArrangeTokens, CopiedFormulas) {
    const TXlsCellRange block = TXlsCellRange::Create(0, 0, 0, 0);
    CheckInsert({{u"=A1", u"=A11"}, {u"=$A$1", u"=$A$1"}, {u"=B$2", u"=B$2"}}, block, 0, 0, OnSheet(0, 0), 10, true);
    TArrangeSheetInfo inner = OnSheet(0, 0);
    // With this flag an absolute reference into the copied block follows the copy even under
    // keepAbsolute. $A$1 is inside the one-cell block and becomes $A$11; $B$1 is outside and
    // stays.
    inner.MoveInnerAbsolute = true;
    CheckInsert({{u"=$A$1", u"=$A$11"}, {u"=$B$1", u"=$B$1"}}, block, 0, 0, inner, 10, true);
    // Pushed off the sheet by the copy.
    CheckInsert({{u"=A1048570", u"=#REF!"}}, block, 0, 0, OnSheet(0, 0), 10, true);
}

TEST(ArrangeTokens, StructuredReferencesFollowCopiedTables) {
    // The destination sheet holds Table1 (its own), Table1_2 copied from Table1 at
    // A11, and Table1_3 copied from Table1 at A50.
    struct TTables : ICopiedTableLookup {
        // A null range asks for any copy and gets the first. Otherwise the range must contain the
        // copy's top-left cell: index 10 is A11, index 49 is A50. The name is compared exactly, so
        // table1 in lower case gets an empty answer, in line with the case below that keeps its
        // name.
        std::u16string FindCopiedTable(std::u16string_view source, const TXlsCellRange* within) const override {
            if (source != u"Table1") return u"";
            if (!within) return u"Table1_2";
            if (within->HasCell(10, 0)) return u"Table1_2";
            if (within->HasCell(49, 0)) return u"Table1_3";
            return u"";
        }
    } tables;
    const TXlsCellRange block = TXlsCellRange::Create(0, 0, 1, 0);
    TArrangeSheetInfo sameSheet = OnSheet(0, 0);
    sameSheet.DestTables = &tables;
    // Makes the lookup search the place where the block lands. A1:A2 copied 10 rows down lands on
    // A11:A12, which holds Table1_2; copied 49 rows down it lands on A50:A51, which holds
    // Table1_3.
    sameSheet.SameSheetData = true;
    // Copied down 10 rows on its sheet: the copy made from the block.
    CheckInsert({{u"=SUM(Table1[Col1])", u"=SUM(Table1_2[Col1])"}, {u"=table1[Col1]", u"=table1[Col1]"}}, block, 0, 0,
                sameSheet, 10);
    CheckInsert({{u"=SUM(Table1[Col1])", u"=SUM(Table1_3[Col1])"}}, block, 0, 0, sameSheet, 49);
    // A plain edit of the sheet leaves it.
    CheckInsert({{u"=SUM(Table1[Col1])", u"=SUM(Table1[Col1])"}}, block, 1, 0, sameSheet);
    // Into another sheet: the first table copied from it.
    TArrangeSheetInfo otherSheet = OnSheet(0, 0);
    // Differs from the formula's sheet while SameSheetData keeps its default, so the lookup runs
    // without a range. Had the unshifted block A1:A2 been passed, neither copy would have matched.
    otherSheet.DestSheet = 1;
    otherSheet.DestTables = &tables;
    CheckInsert({{u"=SUM(Table1[Col1])", u"=SUM(Table1_2[Col1])"}}, block, 0, 0, otherSheet);
}

TEST(ArrangeTokens, MovedBlock) {
    TFormulaBook book;
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 2, 2); // B2:C3
    for (const TArrangeCase& c :
         {TArrangeCase{u"=B2", u"=E5"}, TArrangeCase{u"=E5", u"=#REF!"}, TArrangeCase{u"=B2:D3", u"=B2:D3"},
          TArrangeCase{u"=B2:C3", u"=E5:F6"}, TArrangeCase{u"=A1", u"=A1"}}) {
        auto tokens = ParseText(&book, c.Before);
        // The last two numbers are the new top-left cell, not a distance: row 4, column 4 is E5,
        // so the block shifts by 3 each way. A reference follows only if it lies wholly inside the
        // block, which is why B2:D3 stays, and a reference to a cell the block overwrites is lost.
        TTokenManipulator::ArrangeMoveRange(*tokens, block, 0, 0, 4, 4, OnSheet(0, 0));
        EXPECT_EQ(WriteText(*tokens, &book), c.After) << ToUtf8(c.Before);
    }
}

TEST(ArrangeTokens, SharedFormulaOffsetsFollowTheirCell) {
    // A relative reference one row up from B5, then two rows inserted above row 3:
    // both the cell and its target move, so the offset stays.
    TFormulaBook book;
    // Row and column here are offsets from the formula's cell, so -1 and 0 mean the cell just
    // above it.
    TParsedTokenList tokens(Tokens(Owned<TRefNToken>(0x2C, -1, 0, false, false, 2)));
    // The 4 and 1 give the formula's cell, B5, as it was before the insertion. Cell row 4 and
    // target row 3 become 6 and 5, still one apart.
    TTokenManipulator::ArrangeInsertRange(tokens, TXlsCellRange::Create(2, 0, 3, MaxColIndex()), 4, 1, 1, 0, 0, 0,
                                          OnSheet(0, 0), false);
    EXPECT_EQ(AsRefToken(tokens.GetToken(0))->Row(), -1);
    // Only the cell moves (rows inserted between target and cell): the offset grows.
    TTokenManipulator::ArrangeInsertRange(tokens, TXlsCellRange::Create(6, 0, 6, MaxColIndex()), 6, 1, 1, 0, 0, 0,
                                          OnSheet(0, 0), false);
    EXPECT_EQ(AsRefToken(tokens.GetToken(0))->Row(), -2);
}

// The token stores the position of its array's anchor cell. With rows 3 to 5 deleted, an anchor at
// row 9 moves up to 6. An anchor at row 4 would vanish with its row, so the edit is refused with
// an error instead of giving #REF!.
TEST(ArrangeTokens, ArrayAnchors) {
    const TXlsCellRange rows = TXlsCellRange::Create(3, 0, 5, MaxColIndex());
    TParsedTokenList moved(Tokens(Owned<TExp_Token>(9, 1)));
    TTokenManipulator::ArrangeInsertRange(moved, rows, 9, 1, -1, 0, 0, 0, OnSheet(0, 0), false);
    EXPECT_EQ(AsExpToken(moved.GetToken(0))->Row(), 6);
    TParsedTokenList deleted(Tokens(Owned<TExp_Token>(4, 1)));
    try {
        TTokenManipulator::ArrangeInsertRange(deleted, rows, 4, 1, -1, 0, 0, 0, OnSheet(0, 0), false);
        // Reached only if the call returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ArrayFormulaPartChange);
    }
}

TEST(TokenManipulator, Inspection) {
    TFormulaBook book;
    book.Names = {{u"Name1", 0}};
    EXPECT_TRUE(TTokenManipulator::Has3DRefs(*ParseText(&book, u"=Sheet2!A1"), false));
    EXPECT_FALSE(TTokenManipulator::Has3DRefs(*ParseText(&book, u"=A1+Name1"), false));
    // The second argument makes a defined name count as a 3-D reference.
    EXPECT_TRUE(TTokenManipulator::Has3DRefs(*ParseText(&book, u"=A1+Name1"), true));

    TParsedTokenList relative(Tokens(Owned<TRefNToken>(0x2C, -1, 1, false, false, 2)));
    // Adds the offsets to the given cell: row 5 - 1 = 4, column 2 + 1 = 3. The token changes its
    // id, yet its row stays marked as relative, as the last check shows.
    TTokenManipulator::MakeRelativeRefsAbsolute(relative, 5, 2, 2);
    auto* ref = AsRefToken(relative.GetToken(0));
    EXPECT_EQ(ref->GetId(), 0x24);
    EXPECT_EQ(ref->Row(), 4);
    EXPECT_EQ(ref->Col(), 3);
    EXPECT_FALSE(ref->RowAbsolute());

    std::u16string text = u"=1";
    // Each pass adds two characters to the initial two, so the loop ends at 1026. Parsing such a
    // text works; the error comes from computing the size.
    while (text.size() <= 1024)
        text += u"+1";
    auto longText = ParseText(&book, text);
    EXPECT_EQ(CoreErrorOf([&] { TTokenManipulator::GetBiff8Size(*longText, 0); }), TEngineError::FormulaTooLong);
    // Two integers of three bytes each plus one byte for the operator.
    EXPECT_EQ(TTokenManipulator::GetBiff8Size(*ParseText(&book, u"=1+2"), 0), 7);
}

TEST(TokenManipulator, DeletedNames) {
    // Names 1..4 are A, B, C, D; A's own formula uses B. The formula =A+D keeps
    // A, D and, through A, B; C goes.
    struct TDeleted : IDeletedRanges {
        // Selects the pass. False marks the names a formula reaches; true renumbers, relying on
        // the flags left by the marking pass, so marking has to come first.
        bool Renumbering = false;
        bool Flags[4] = {};
        std::unique_ptr<TParsedTokenList> FormulaOfA;
        bool Update() const override { return Renumbering; }
        int32_t Count() const override { return 4; }
        bool IsReferenced(int32_t i) const override { return Flags[i]; }
        void SetReferenced(int32_t i) override { Flags[i] = true; }
        // Indexes here are 0-based. C, at 2, is the one name that goes, so only D, at 3, has a
        // deleted name before it.
        int32_t DeletedBefore(int32_t i) const override { return i > 2 ? 1 : 0; }
        // Lets marking continue from a name into its own formula; this is how B is reached from
        // =A+D.
        TParsedTokenList* NameFormula(int32_t i) override { return i == 0 ? FormulaOfA.get() : nullptr; }
        int32_t IndexOfName(std::u16string_view) const override { return -1; }
        bool IsLocalSheetRef(int32_t) const override { return true; }
        bool HasTable(std::u16string_view) const override { return false; }
    } deleted;
    TFormulaBook book;
    book.Names = {{u"A", 0}, {u"B", 0}, {u"C", 0}, {u"D", 0}};
    // Parsed after the names are set, since B has to resolve to a name.
    deleted.FormulaOfA = ParseText(&book, u"=B*2");
    auto tokens = ParseText(&book, u"=A+D");
    TTokenManipulator::UpdateDeletedNames(*tokens, deleted);
    EXPECT_TRUE(deleted.Flags[0] && deleted.Flags[1] && deleted.Flags[3]);
    EXPECT_FALSE(deleted.Flags[2]);
    deleted.Renumbering = true;
    TTokenManipulator::UpdateDeletedNames(*tokens, deleted);
    // Name indexes in tokens start at 1. A keeps 1, and D drops from 4 to 3. Operands precede the
    // operator, so the tokens are A, D, then the plus.
    EXPECT_EQ(AsNameToken(tokens->GetToken(0))->NameIndex(), 1);
    EXPECT_EQ(AsNameToken(tokens->GetToken(1))->NameIndex(), 3);
    // A formula still naming a name that goes is refused.
    auto stale = ParseText(&book, u"=A+D");
    // Index 3 is C, whose flag was never set, so renumbering must throw.
    AsNameToken(stale->GetToken(0))->SetNameIndex(3);
    EXPECT_ENGINE_ERROR(TTokenManipulator::UpdateDeletedNames(*stale, deleted), TEngineError::ReferencedRangeDelete);

    // A structured reference to a table that is gone becomes #REF!.
    deleted.Renumbering = false;
    auto table = ParseText(&book, u"=SUM(Table1[Col2])");
    TTokenManipulator::UpdateDeletedNames(*table, deleted);
    EXPECT_EQ(WriteText(*table, &book), u"=SUM(#REF!)");
}

// The record remembers the sheets, rows and columns its formula covers and skips an insertion that
// cannot touch them. Altering the tokens without updating those bounds makes a skipped edit
// distinguishable from one that ran.
TEST(ChartFormula, SkipsEditsItsBoundsCannotReach) {
    TFormulaBook book;
    TStubReferences refs(book);
    const TArrangeSheetInfo sheet1 = OnSheet(0, -1, &refs);
    auto rowsAt = [](int32_t top, int32_t count) {
        return TXlsCellRange::Create(top, 0, top + count - 1, MaxColIndex());
    };
    auto text = [&](const TXlsxChartFormulaRecord& chart) { return WriteText(*chart.GetTokens(), &book); };
    // Row 30 written behind the record's back shows whether an arrangement ran.
    auto tamper = [](TXlsxChartFormulaRecord& chart) { AsAreaToken(chart.GetTokens()->GetToken(0))->SetRow2(29); };

    TXlsxChartFormulaRecord chart(ParseText(&book, u"=Sheet1!$A$1:$A$10"));
    // Bounds do not exist until the first arrangement, which therefore has to run and then records
    // them.
    EXPECT_EQ(chart.GetBounds(), nullptr);
    chart.ArrangeInsertRange(rowsAt(4, 1), 1, 0, 0, 0, sheet1);
    EXPECT_EQ(text(chart), u"=Sheet1!$A$1:$A$11");
    ASSERT_NE(chart.GetBounds(), nullptr);
    const TFormulaBounds& b = *chart.GetBounds();
    EXPECT_EQ((std::vector<int32_t>{b.FirstSheet, b.LastSheet, b.FirstRow, b.LastRow, b.FirstCol, b.LastCol}),
              (std::vector<int32_t>{0, 0, 0, 10, 0, 0}));

    // The tokens now end at row 30 while the bounds still end at index 10. An insertion at index
    // 19 would stretch the tokens to row 31 if it ran, so an unchanged text proves the skip.
    tamper(chart);
    chart.ArrangeInsertRange(rowsAt(19, 1), 1, 0, 0, 0, sheet1);               // below the recorded rows
    chart.ArrangeInsertRange(rowsAt(0, 1), 1, 0, 0, 0, OnSheet(1, -1, &refs)); // another sheet
    EXPECT_EQ(text(chart), u"=Sheet1!$A$1:$A$30");
    // A copy offset always runs.
    chart.ArrangeInsertRange(rowsAt(19, 1), 1, 0, 0, 1, sheet1);
    EXPECT_EQ(chart.GetBounds()->LastRow, 30);
    EXPECT_EQ(text(chart), u"=Sheet1!$B$1:$B$31");

    // Dropped sheet bounds make the next edit run.
    TXlsxChartFormulaRecord dropped(ParseText(&book, u"=Sheet1!$A$1:$A$10"));
    // Changes no text, as A1:A10 ends above index 19, but leaves bounds behind for the drop to
    // remove.
    dropped.ArrangeInsertRange(rowsAt(19, 1), 1, 0, 0, 0, sheet1);
    tamper(dropped);
    dropped.DropSheetBounds();
    EXPECT_EQ(dropped.GetBounds(), nullptr);
    // Same insertion as before the drop. With the bounds still in place it would be skipped and
    // the text would end at row 30.
    dropped.ArrangeInsertRange(rowsAt(19, 1), 1, 0, 0, 0, sheet1);
    EXPECT_EQ(text(dropped), u"=Sheet1!$A$1:$A$31");

    // A move always runs.
    dropped.ArrangeMoveRange(TXlsCellRange::Create(0, 0, 30, 0), 0, 2, sheet1);
    EXPECT_EQ(text(dropped), u"=Sheet1!$C$1:$C$31");
    EXPECT_TRUE(dropped.Has3DRefs());

    // Bounds of 3-D references need the references table.
    TXlsxChartFormulaRecord noTable(ParseText(&book, u"=Sheet1!$A$1"));
    // No references table is passed here, so the extern sheet cannot be turned into a local one
    // and recording the bounds fails.
    EXPECT_ENGINE_ERROR(noTable.ArrangeInsertRange(rowsAt(0, 1), 1, 0, 0, 0, OnSheet(0, -1)),
                        TEngineError::AssertionFailed);
}

// Without tokens there is nothing to bound, so each kind of arrangement must return without error
// and leave the bounds null, including the first insertion, which would normally create them.
TEST(ChartFormula, EmptyFormulaIsLeftAlone) {
    TXlsxChartFormulaRecord chart(std::make_unique<TParsedTokenList>());
    chart.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, MaxColIndex()), 1, 0, 0, 0, OnSheet(0, 0));
    chart.ArrangeInsertSheets(0, 0, OnSheet(0, 0));
    chart.ArrangeMoveRange(TXlsCellRange::Create(0, 0, 5, 5), 10, 10, OnSheet(0, 0));
    chart.ArrangeSheetsOnly(OnSheet(0, 0));
    EXPECT_EQ(chart.GetBounds(), nullptr);
    EXPECT_EQ(chart.GetTokens()->Count(), 0);
    EXPECT_FALSE(chart.Has3DRefs());
}
