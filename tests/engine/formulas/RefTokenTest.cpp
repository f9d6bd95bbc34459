/*
 * Tests cell and area reference tokens, whose token id tells plain, relative, 3D and #REF! forms
 * apart. Relative tokens store signed offsets from a cell, wrapped to the sheet size of a file
 * format number, and ToAbsoluteToken turns them into plain 0-based positions. SetRefError rewrites
 * the id, and the shift and delete operations use it when a reference loses its target. The
 * closing tests cover equality, copies, casts and the wrapping functions the offsets depend on.
 */
#include <gtest/gtest.h>

#include "engine/formulas/BaseRefToken.h"
#include "engine/foundation/XlsCellRange.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Builds an area in the first column with relative rows, so that the deletion table can vary the
// rows alone.
TAreaToken Area(int32_t row1, int32_t row2) {
    return TAreaToken(0x25, row1, 0, false, false, row2, 0, false, false);
}

} // namespace

TEST(RefTokens, RelativeFormsWrapIntoTheSheet) {
    // In format 1 a sheet has 65536 rows and 256 columns. An offset in the upper half is read as
    // negative: 65535 - 65536 = -1 and 255 - 256 = -1.
    TRefNToken wrapped(0x2C, 65535, 255, false, false, 1);
    EXPECT_EQ(wrapped.Row(), -1);
    EXPECT_EQ(wrapped.Col(), -1);
    // Absolute parts are positions, so the same numbers stay as they are.
    TRefNToken absolute(0x2C, 65535, 255, true, true, 1);
    EXPECT_EQ(absolute.Row(), 65535);
    EXPECT_EQ(absolute.Col(), 255);
    // Half the sheet is where the sign turns: row 32768 becomes -32768, and column -129, just
    // below the lowest offset of -128, comes round to 127.
    EXPECT_EQ(TAreaNToken(0x2D, 32768, -129, false, false, 0, 0, true, true, 1).Row1(), -32768);
    EXPECT_EQ(TAreaNToken(0x2D, 32768, -129, false, false, 0, 0, true, true, 1).Col1(), 127);
    EXPECT_EQ(TRef3dNToken(0x3A, 0, 1048576 + 5, 0, false, false, 2).Row(), 5);

    auto plain = wrapped.ToAbsoluteToken(0, 0, 1);
    // typeid asks for exactly this class; a cast would also accept a class derived from it.
    EXPECT_EQ(typeid(*plain), typeid(TRefToken));
    EXPECT_EQ(plain->GetId(), 0x24);
    EXPECT_EQ(static_cast<TRefToken&>(*plain).Row(), 65535);
    EXPECT_EQ(static_cast<TRefToken&>(*plain).Col(), 255);
    // The format passed here sets the sheet size, not the one the token was built with. From cell
    // 0, 0 the offset -1 now reaches the last row and column of the larger sheet.
    auto xlsx = wrapped.ToAbsoluteToken(0, 0, 2);
    EXPECT_EQ(static_cast<TRefToken&>(*xlsx).Row(), 1048575);
    EXPECT_EQ(static_cast<TRefToken&>(*xlsx).Col(), 16383);
    EXPECT_EQ(wrapped.GetActualRow(10), 9);
    EXPECT_EQ(wrapped.GetActualCol(0), 16383);

    // Seen from cell 5, 5 the relative parts move, rows -1 and 2 to 4 and 7, the second column
    // from 3 to 8, while the absolute first column stays 0. The id goes from 0x4D to 0x45 and so
    // keeps its operand class.
    auto area = TAreaNToken(0x4D, -1, 0, false, true, 2, 3, false, false, 2).ToAbsoluteToken(5, 5, 2);
    const auto& a = static_cast<TAreaToken&>(*area);
    EXPECT_EQ(typeid(a), typeid(TAreaToken));
    EXPECT_EQ(a.GetId(), 0x45);
    EXPECT_EQ(a.Row1(), 4);
    EXPECT_EQ(a.Col1(), 0);
    EXPECT_TRUE(a.Col1Absolute());
    EXPECT_EQ(a.Row2(), 7);
    EXPECT_EQ(a.Col2(), 8);

    // A relative reference made #REF! stays #REF! in its plain form.
    TRefNToken broken(0x4C, 1, 1, false, false, 2);
    broken.SetRefError();
    EXPECT_EQ(broken.ToAbsoluteToken(3, 3, 2)->GetId(), 0x4A);
    TAreaNToken brokenArea(0x2D, 1, 1, false, false, 2, 2, false, false, 2);
    brokenArea.SetRefError();
    EXPECT_EQ(brokenArea.ToAbsoluteToken(3, 3, 2)->GetId(), 0x2B);

    // The conversion exists for relative tokens without a sheet. Relative 3D tokens and tokens
    // that are plain already are refused, so callers have to check the form first.
    EXPECT_EQ(CoreErrorOf([] { TRef3dNToken(0x3A, 0, 1, 1, false, false, 2).ToAbsoluteToken(0, 0, 2); }),
              TEngineError::InternalError);
    EXPECT_EQ(CoreErrorOf([] { TRefToken(0x24, 1, 1, false, false).ToAbsoluteToken(0, 0, 2); }),
              TEngineError::InternalError);
}

TEST(RefTokens, OffsetInPlaceMovesOnlyRelativeParts) {
    TRefNToken ref(0x2C, -1, 4, false, true, 2);
    // The row is relative and becomes -1 + 3 = 2; the column is absolute and stays 4.
    ref.OffsetInPlace(3, 7, 2);
    EXPECT_EQ(ref.Row(), 2);
    EXPECT_EQ(ref.Col(), 4);
    TRefNToken wraps(0x2C, 32767, 0, false, false, 1);
    // The sums are wrapped again: 32767 + 1 turns into -32768, and 0 - 129 into 127.
    wraps.OffsetInPlace(1, -129, 1);
    EXPECT_EQ(wraps.Row(), -32768);
    EXPECT_EQ(wraps.Col(), 127);
    TRefToken plain(0x24, 1, 1, false, false);
    // A plain token ignores the call although its parts are flagged relative, because it stores
    // positions and not offsets.
    plain.OffsetInPlace(3, 3, 2);
    EXPECT_EQ(plain.Row(), 1);
}

TEST(RefTokens, ErrorForms) {
    struct Case {
        std::unique_ptr<TBaseRefToken> token;
        int32_t errorId;
    };
    // The error id keeps the operand class of the original, so 0x24, 0x44 and 0x64 give 0x2A, 0x4A
    // and 0x6A. Relative tokens share the error ids of the plain ones, and 3D tokens have their
    // own.
    Case cases[] = {
        {std::make_unique<TRefToken>(0x24, 0, 0, false, false), 0x2A},
        {std::make_unique<TRefToken>(0x44, 0, 0, false, false), 0x4A},
        {std::make_unique<TRefToken>(0x64, 0, 0, false, false), 0x6A},
        {std::make_unique<TRefNToken>(0x4C, 0, 0, false, false, 2), 0x4A},
        {std::make_unique<TRef3dToken>(0x3A, 0, 0, 0, false, false), 0x3C},
        {std::make_unique<TRef3dNToken>(0x5A, 0, 0, 0, false, false, 2), 0x5C},
        {std::make_unique<TAreaToken>(0x25, 0, 0, false, false, 1, 1, false, false), 0x2B},
        {std::make_unique<TAreaNToken>(0x2D, 0, 0, false, false, 1, 1, false, false, 2), 0x2B},
        {std::make_unique<TArea3dToken>(0x7B, 0, 0, 0, false, false, 1, 1, false, false), 0x7D},
        {std::make_unique<TArea3dNToken>(0x3B, 0, 0, 0, false, false, 1, 1, false, false, 2), 0x3D},
    };
    for (Case& c : cases) {
        EXPECT_FALSE(c.token->IsRefError());
        c.token->SetRefError();
        EXPECT_EQ(c.token->GetId(), c.errorId);
        EXPECT_TRUE(c.token->IsRefError());
        // A second call must leave the id alone, as one reference can be invalidated more than
        // once.
        c.token->SetRefError();
        EXPECT_EQ(c.token->GetId(), c.errorId);
    }
    EXPECT_TRUE(TAreaToken(0x6B, 0, 0, false, false, 0, 0, false, false).IsRefError());
    EXPECT_FALSE(TArea3dToken(0x3B, 0, 0, 0, false, false, 0, 0, false, false).IsRefError());
}

TEST(RefTokens, ShiftCoordinate) {
    TRefToken ref(0x24, 5, 0, false, false);
    int32_t part = 5;
    // The coordinate is passed by reference and changed there: 5 + 4 = 9 is within the limit of
    // 10. Repeating the shift would give 13.
    ref.ShiftCoordinate(part, 3, false, 10, 4);
    EXPECT_EQ(part, 9);
    EXPECT_FALSE(ref.IsRefError());
    ref.ShiftCoordinate(part, 3, false, 10, 4); // off the sheet: #REF!, the part stays
    EXPECT_EQ(part, 9);
    EXPECT_TRUE(ref.IsRefError());

    TRefToken deleted(0x24, 5, 0, false, false);
    part = 4;
    deleted.ShiftCoordinate(part, 3, true, 10, -2); // inside the deleted rows 3 and 4
    EXPECT_EQ(part, 4);
    EXPECT_TRUE(deleted.IsRefError());
}

TEST(RefTokens, AreasFollowDeletedRows) {
    // Rows 5 to 7 (0-based 4 to 6) deleted: three times a range one row high.
    const TXlsCellRange rows = TXlsCellRange::Create(4, 0, 4, 0);
    struct Case {
        // An edge below the block moves up by three, so 2 to 9 ends at 6. A first row inside the
        // block moves to row 4, where the first surviving row lands. A last row on the sheet's
        // edge stays there, which keeps whole columns whole. An area that lies within the block
        // becomes #REF! and keeps its rows.
        int32_t row1, row2;
        bool error;
        int32_t newRow1, newRow2;
    } cases[] = {
        {2, 9, false, 2, 6},             // A3:A10
        {4, 6, true, 4, 6},              // A5:A7 lies in the deleted block
        {5, 19, false, 4, 16},           // A6:A20
        {0, 1048575, false, 0, 1048575}, // A:A
        {0, 3, false, 0, 3},             // above the block
        {8, 10, false, 5, 7},            // below it
        {6, 1048575, false, 4, 1048575},
    };
    for (const Case& c : cases) {
        TAreaToken area = Area(c.row1, c.row2);
        area.DeleteRows(0, -3, rows);
        EXPECT_EQ(area.IsRefError(), c.error) << c.row1 << ":" << c.row2;
        EXPECT_EQ(area.Row1(), c.newRow1) << c.row1 << ":" << c.row2;
        EXPECT_EQ(area.Row2(), c.newRow2) << c.row1 << ":" << c.row2;
    }
    // An area relative to its cell moves only when both rows are absolute.
    TAreaNToken relative(0x2D, 5, 0, false, false, 8, 0, false, false, 2);
    relative.DeleteRows(0, -3, rows);
    EXPECT_EQ(relative.Row1(), 5);
    TAreaNToken fixedRows(0x2D, 5, 0, true, false, 8, 0, true, false, 2);
    fixedRows.DeleteRows(0, -3, rows);
    EXPECT_EQ(fixedRows.Row1(), 4);
    EXPECT_EQ(fixedRows.Row2(), 5);
}

TEST(RefTokens, AreasFollowDeletedColumns) {
    // Columns C and D deleted (0-based 2 and 3): once a range two columns wide.
    const TXlsCellRange cols = TXlsCellRange::Create(0, 2, 0, 3);
    // Column 1 lies before the block and stays; column 6 moves left by two to 4.
    TAreaToken area(0x25, 0, 1, false, false, 0, 6, false, false);
    area.DeleteCols(0, -1, cols);
    EXPECT_EQ(area.Col1(), 1);
    EXPECT_EQ(area.Col2(), 4);
    TAreaToken inside(0x25, 0, 2, false, false, 0, 3, false, false);
    inside.DeleteCols(0, -1, cols);
    EXPECT_TRUE(inside.IsRefError());
    // Column 3 is inside the block and falls back to its start at 2, while the last sheet column
    // stays fixed.
    TAreaToken right(0x25, 0, 3, false, false, 0, 16383, false, false);
    right.DeleteCols(0, -1, cols);
    EXPECT_EQ(right.Col1(), 2);
    EXPECT_EQ(right.Col2(), 16383);
    // Relative areas are left alone, as for rows.
    TAreaNToken relative(0x2D, 0, 5, false, false, 0, 8, false, false, 2);
    relative.DeleteCols(0, -1, cols);
    EXPECT_EQ(relative.Col1(), 5);
    EXPECT_EQ(relative.Col2(), 8);
}

TEST(RefTokens, SameTokenAndCopies) {
    const TRefToken ref(0x24, 1, 2, false, false);
    EXPECT_TRUE(ref.SameToken(TRefToken(0x24, 1, 2, false, false).Clone().get()));
    // Equality covers the absolute flags, the operand class in the id and the class of the object,
    // not just row and column.
    EXPECT_FALSE(ref.SameToken(TRefToken(0x24, 1, 2, false, true).Clone().get()));
    EXPECT_FALSE(ref.SameToken(TRefToken(0x44, 1, 2, false, false).Clone().get()));
    EXPECT_FALSE(ref.SameToken(TRefNToken(0x24, 1, 2, false, false, 2).Clone().get()));
    EXPECT_FALSE(
        TRef3dToken(0x3A, 1, 0, 0, true, true).SameToken(TRef3dToken(0x3A, 2, 0, 0, true, true).Clone().get()));
    EXPECT_FALSE(TArea3dToken(0x3B, 1, 0, 0, true, true, 1, 1, true, true)
                     .SameToken(TArea3dToken(0x3B, 2, 0, 0, true, true, 1, 1, true, true).Clone().get()));
    EXPECT_TRUE(Area(1, 2).SameToken(Area(1, 2).CloneIfNeeded().get()));
    EXPECT_FALSE(Area(1, 2).SameToken(Area(1, 3).Clone().get()));

    TArea3dNToken relative(0x3B, 4, -1, 0, false, true, 2, 0, false, true, 2);
    // Reference tokens can be changed in place, so CloneIfNeeded has to return a real copy here.
    TTokenPtr copy = relative.CloneIfNeeded();
    EXPECT_NE(copy.get(), &relative);
    EXPECT_TRUE(copy->SameToken(&relative));
    EXPECT_EQ(copy->GetExternSheet(), 4);
    EXPECT_EQ(ref.GetExternSheet(), -1);

    TRefToken token(0x24, 0, 0, true, true);
    EXPECT_NE(AsBaseRefToken(&token), nullptr);
    EXPECT_EQ(AsAreaToken(&token), nullptr);
    EXPECT_EQ(AsRef3dToken(&token), nullptr);
    // A relative 3D area passes both casts, so code that tells the forms apart has to ask for the
    // 3D one first.
    EXPECT_NE(AsArea3dToken(&relative), nullptr);
    EXPECT_NE(AsAreaToken(&relative), nullptr);
}

TEST(RefTokens, Wraps) {
    EXPECT_EQ(WrapRow(-1, 0), 16383);
    EXPECT_EQ(WrapCol(256, 1), 0);
    EXPECT_EQ(WrapRowOffset(65535, false, 1), -1);
    // The offset lies more than three sheet heights away, so a single correction by 65536 would
    // not be enough.
    EXPECT_EQ(WrapRowOffset(-65536 * 3 - 1, false, 1), -1);
    EXPECT_EQ(WrapColOffset(128, false, 1), -128);
    EXPECT_EQ(WrapColOffset(128, true, 1), 128);
    // The second argument is the highest index and not the size: with 9 there are ten positions,
    // and 10 wraps to 0.
    EXPECT_EQ(WrapOffset(10, 9), 0);
    EXPECT_EQ(MaxRowForFormat(0), 16383);
    EXPECT_EQ(MaxRowForFormat(2), 1048575);
    EXPECT_EQ(MaxColForFormat(1), 255);
    EXPECT_EQ(MaxColForFormat(2), 16383);
}
