/*
 * Rewrites the references in a formula's token list after cells are inserted, deleted, copied or
 * moved. Arrange walks the list and picks a handler by base id; TInsertTokens supplies the
 * handlers for inserts, deletes and copies, TMoveTokens those for moving a block. A reference that
 * names its sheet first goes through Check3dSheet, which decides whether the edit concerns it.
 * Both classes change single rows and columns through AdjustPart, then record the result in the
 * optional bounds. Scope objects set thread-local state that changes these rules while they live.
 */
#include "engine/formulas/InsertOrMoveTokens.h"

#include "engine/formulas/ArrangeScopes.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaBounds.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

// The engine's own grid: relative parts are made actual in it.
constexpr std::int32_t InsertOrMoveTokensEngineGrid = 2;

bool Within(std::int32_t value, std::int32_t first, std::int32_t last) {
    return value >= first && value <= last;
}

// The actual row or column a part points to from the formula's cell.
std::int32_t Target(std::int32_t part, bool relativePart, std::int32_t cell, bool isRow) {
    // A relative part is an offset: -2 seen from row 5 gives row 3. The sum is made in 64 bits so
    // that it cannot overflow before it is wrapped into the grid.
    if (!relativePart) return part;
    return isRow ? WrapRow(static_cast<std::int64_t>(part) + cell, InsertOrMoveTokensEngineGrid)
                 : WrapCol(static_cast<std::int64_t>(part) + cell, InsertOrMoveTokensEngineGrid);
}

// The cast in the second branch is unchecked, so pass nothing but an exp token or a
// TTableObjToken. Both branches set row and col, which lets callers leave them uninitialized.
void GetAnchor(TBaseParsedToken& token, std::int32_t& row, std::int32_t& col) {
    if (auto* exp = AsExpToken(&token)) {
        row = exp->Row();
        col = exp->Col();
    } else {
        auto& table = static_cast<TTableObjToken&>(token);
        row = table.Row();
        col = table.Col();
    }
}

void SetAnchor(TBaseParsedToken& token, std::int32_t row, std::int32_t col) {
    if (auto* exp = AsExpToken(&token))
        exp->SetCell(row, col);
    else
        static_cast<TTableObjToken&>(token).SetCell(row, col);
}

// The move under way whose references travel as one block, and how many scopes keep references put.
struct TWholeMoveState {
    // The other fields have meaning only while this is set.
    bool Active = false;
    std::int32_t Sheet = -1;
    TXlsCellRange Range;
    // New top row minus old top row: a range moved from row 2 to row 10 has 8 here.
    std::int32_t RowOffset = 0;
    std::int32_t ColOffset = 0;
    // When false, formulas known to be on a sheet other than the edited one are left to the
    // ordinary adjusting.
    bool OtherSheets = false;
};
// Per thread, so formulas arranged on another thread do not see the scope.
thread_local TWholeMoveState WholeMove;
// A counter rather than a flag, so scopes can nest: with two open, closing the inner one leaves 1
// and the rule stays in force. TMoveTokens reads it.
thread_local std::int32_t RefsStayPut = 0;
// Read when a TInsertTokens is constructed, not later. While it is above zero, an instance with no
// rows and no columns to insert acts as a sheet copy.
thread_local std::int32_t SheetCopyRefs = 0;

// Inside a whole-range move, a plain reference of the edited sheet wholly inside the range goes to the
// range's new place; true when it did.
bool SendWithWholeMove(TBaseRefToken& token, bool affected, const TArrangeSheetInfo& info, std::int32_t row1,
                       std::int32_t col1, std::int32_t row2, std::int32_t col2) {
    // Relative parts are offsets, not actual rows and columns, so they cannot be tested against
    // the range here. Whenever this function returns false the token is unchanged, and the caller
    // can go on with its ordinary path.
    if (!WholeMove.Active || !affected || token.IsRelativeToCell() || info.InsSheet != WholeMove.Sheet) return false;
    const std::int32_t baseId = token.GetBaseId();
    // 0x24 and 0x25 are a cell and an area without a sheet, 0x3A and 0x3B the same with one. Other
    // ids that reach the same handlers are refused.
    if (baseId != 0x24 && baseId != 0x25 && baseId != 0x3A && baseId != 0x3B) return false;
    if (info.FormulaSheet >= 0 && info.FormulaSheet != info.InsSheet && !WholeMove.OtherSheets) return false;
    const TXlsCellRange& r = WholeMove.Range;
    // All corners must be inside. With a range of rows 2 to 5, an area of rows 4 to 7 is refused
    // and left to the ordinary adjusting, while one of rows 3 to 4 moved by 8 becomes 11 to 12.
    if (!r.HasRow(row1) || !r.HasRow(row2) || !r.HasCol(col1) || !r.HasCol(col2)) return false;
    if (auto* ref = dynamic_cast<TRefToken*>(&token)) {
        ref->SetRow(row1 + WholeMove.RowOffset);
        ref->SetCol(col1 + WholeMove.ColOffset);
        return true;
    }
    auto* area = dynamic_cast<TAreaToken*>(&token);
    if (!area) return false;
    area->SetRow1(row1 + WholeMove.RowOffset);
    area->SetRow2(row2 + WholeMove.RowOffset);
    area->SetCol1(col1 + WholeMove.ColOffset);
    area->SetCol2(col2 + WholeMove.ColOffset);
    return true;
}

} // namespace

TWholeRangeMove::TWholeRangeMove(std::int32_t sheet, const TXlsCellRange& range, std::int32_t newRow,
                                 std::int32_t newCol, bool otherSheets) {
    // The offsets are taken from the range's top left corner, so newRow and newCol are where that
    // corner lands.
    WholeMove = {true, sheet, range, newRow - range.Top, newCol - range.Left, otherSheets};
}

TWholeRangeMove::~TWholeRangeMove() {
    // The state goes back to inactive, not to what an earlier scope had set, so two of these
    // scopes must not overlap on one thread.
    WholeMove = TWholeMoveState();
}

// While such a scope is open, TMoveTokens leaves references alone unless they are offsets from the
// formula's cell; those still need adjusting when the cell itself moves.
TRefsStayPut::TRefsStayPut() {
    ++RefsStayPut;
}

TRefsStayPut::~TRefsStayPut() {
    --RefsStayPut;
}

bool WholeRangeMoveActive() {
    return WholeMove.Active;
}

TSheetCopyRefs::TSheetCopyRefs() {
    ++SheetCopyRefs;
}

TSheetCopyRefs::~TSheetCopyRefs() {
    --SheetCopyRefs;
}

// ---- TInsertOrMovetokens ----

void TInsertOrMovetokens::Arrange(TParsedTokenList& tokens, bool affected) {
    // The index goes up at the end of the body, not here, because one case deletes the token at i.
    // Count is read again on each pass for the same reason.
    for (std::int32_t i = 0; i < tokens.Count();) {
        TBaseParsedToken* token = tokens.GetToken(i);
        const std::int32_t baseId = token->GetBaseId();
        switch (baseId) {
        case 0x01:
            ArrangeExp(*token);
            break;
        case 0x02:
            // Table tokens share the handler of exp tokens, since both point to an anchor cell.
            if (dynamic_cast<TTableToken*>(token)) ArrangeExp(*token);
            break;
        case 0x21:
        case 0x22:
            // The token itself stays as it is; the destination workbook is asked to provide the
            // function's name. Without a destination workbook there is nothing to do.
            if (auto* function = dynamic_cast<TBaseFunctionToken*>(token);
                function && function->GetFuncData().IsFuture && FSheetInfo.DestWorkbook)
                FSheetInfo.DestWorkbook->EnsureLocalFunctionName(function->GetFuncData().GetFutureName(), true);
            break;
        case 0x23:
            if (auto* name = AsNameToken(token)) ArrangeName(*name);
            break;
        case 0x39:
            if (auto* name = AsNameXToken(token)) ArrangeNameX(*name);
            break;
        // These carry no sheet and so mean the formula's own, which is why the caller's flag is
        // passed on.
        case 0x24:
        case 0x2A:
        case 0x2C:
            if (auto* ref = AsRefToken(token)) ArrangeRef(*ref, affected);
            break;
        case 0x25:
        case 0x2B:
        case 0x2D:
            if (auto* area = AsAreaToken(token)) ArrangeArea(*area, affected);
            break;
        case 0x26:
            // The precomputed rectangles would be stale: the expression after it stays.
            tokens.SetPosition(i);
            tokens.DeleteToken();
            // The next token now has index i, so going on to ++i would skip it.
            continue;
        // The caller's flag is not used here: the token names its own sheet, so the flag is worked
        // out for each token. Check3dSheet must run first, as it may also give the token another
        // sheet.
        case 0x3A:
        case 0x3C:
            if (auto* ref = AsRefToken(token)) {
                bool sheetAffected = false;
                Check3dSheet(*ref, sheetAffected);
                ArrangeRef(*ref, sheetAffected);
            }
            break;
        case 0x3B:
        case 0x3D:
            if (auto* area = AsAreaToken(token)) {
                bool sheetAffected = false;
                Check3dSheet(*area, sheetAffected);
                ArrangeArea(*area, sheetAffected);
            }
            break;
        // This id does not identify one class, so the cast decides whether it is a structured
        // reference.
        case -1:
            if (auto* structRef = AsStructRefToken(token)) ArrangeStructRef(*structRef);
            break;
        default:
            break;
        }
        ++i;
    }
}

std::int32_t TInsertOrMovetokens::AdjustPart(TBaseRefToken& token, std::int32_t& part, std::int32_t target,
                                             bool checkDeleted, std::int32_t lastIndex, bool cellMoves,
                                             bool targetMoves, bool relativePart, std::int32_t cellCoord,
                                             std::int32_t delta, std::int32_t start) {
    // An absolute part depends only on its target and ignores the formula's cell. ShiftCoordinate
    // changes part in place.
    if (!relativePart) {
        if (!targetMoves) return target;
        token.ShiftCoordinate(part, start, checkDeleted, lastIndex, delta);
        return part;
    }
    // When cell and target both move, or both stay, the distance between them is the same and the
    // offset holds. A negative cellCoord means that there is no cell to measure from.
    if (cellCoord < 0 || cellMoves == targetMoves) return target;
    // The deleted block is in actual rows (columns), so the target is what is tested.
    if (checkDeleted && delta < 0 && start >= 0 && target >= start &&
        static_cast<std::int64_t>(target) < static_cast<std::int64_t>(start) - delta)
        token.SetRefError();
    // Moving the cell away changes the offset the opposite way to moving the target. With the cell
    // at row 10 and the target at row 3 the part is -7; two rows inserted at row 5 move just the
    // cell, to row 12, and the part becomes -9. If only the target moves by 2, the part becomes
    // -5.
    part = WrapOffset(cellMoves ? static_cast<std::int64_t>(part) - delta : static_cast<std::int64_t>(part) + delta,
                      lastIndex);
    return WrapOffset(static_cast<std::int64_t>(part) + cellCoord, lastIndex);
}

void TInsertOrMovetokens::AddRefBounds(const TBaseRefToken& token, std::int32_t row1, std::int32_t col1,
                                       std::int32_t row2, std::int32_t col2) {
    // Bounds are optional, and without them nothing is recorded. Callers come here after
    // adjusting, so that the bounds describe the reference as it now stands.
    if (!FBounds) return;
    // Offsets from the formula's cell say nothing about where the formula points.
    if (token.IsRelativeToCell()) {
        FBounds->SetAlwaysArrange();
        return;
    }
    const std::int32_t baseId = token.GetBaseId();
    const bool is3d = baseId == 0x3A || baseId == 0x3B || baseId == 0x3C || baseId == 0x3D;
    // References with a sheet of their own had it recorded by Add3dBounds, so the formula's sheet
    // is added just for the others.
    if (!is3d && FSheetInfo.FormulaSheet >= 0) FBounds->AddSheet(FSheetInfo.FormulaSheet);
    FBounds->AddRow(row1);
    FBounds->AddRow(row2);
    FBounds->AddCol(col1);
    FBounds->AddCol(col2);
}

void TInsertOrMovetokens::Add3dBounds(const TBaseRefToken& token) {
    if (!FBounds) return;
    // The extern sheet index has meaning only in one workbook's table. For a copy into another
    // workbook the index must already have been mapped, because it is looked up in the
    // destination's table.
    IFormulaReferences* refs = SameWorkbook() ? FSheetInfo.SourceReferences : FSheetInfo.DestReferences;
    // Reached only when bounds are wanted: incomplete bounds would let a later edit pass over a
    // formula it concerns, so this stops instead.
    if (!refs) Raise(TEngineError::AssertionFailed);
    std::int32_t first = -1, last = -1;
    // A reference may span several sheets, so the whole run is added. When the lookup fails, no
    // sheet is recorded.
    if (refs->GetSheetRange(token.GetExternSheet(), first, last)) FBounds->AddSheets(first, last);
}

void TInsertOrMovetokens::SetAlwaysArrange() {
    if (FBounds) FBounds->SetAlwaysArrange();
}

// Moves the row or column of an anchor cell. Unlike AdjustPart it cannot turn the token into an
// error, so an anchor that is deleted or leaves the grid raises. With start 4 and delta -3, values
// 4 to 6 raise and 7 becomes 4. A start of -1 leaves just the grid limits, 0 to max.
std::int32_t TInsertOrMovetokens::ShiftWithCheck(std::int32_t value, std::int32_t start, std::int32_t delta, bool check,
                                                 std::int32_t max) {
    const std::int64_t moved = static_cast<std::int64_t>(value) + delta;
    if ((check && delta < 0 && start >= 0 && value >= start && value < static_cast<std::int64_t>(start) - delta) ||
        moved < 0 || moved > max)
        Raise(TEngineError::ArrayFormulaPartChange);
    return static_cast<std::int32_t>(moved);
}

// ---- TInsertTokens ----

TInsertTokens::TInsertTokens(const TXlsCellRange& range, std::int32_t cellRow, std::int32_t cellCol,
                             std::int32_t rowCount, std::int32_t colCount, std::int32_t copyRowOffset,
                             std::int32_t copyColOffset, const TArrangeSheetInfo& sheetInfo, bool sheetCopy,
                             bool keepAbsolute, TFormulaBounds* bounds)
    : TInsertOrMovetokens(sheetInfo, bounds), FRange(range), FCellRow(cellRow), FCellCol(cellCol), FRowCount(rowCount),
      FColCount(colCount), FCopyColOffset(copyColOffset), FCopyRowOffset(copyRowOffset),
      FSheetCopy(sheetCopy || (SheetCopyRefs > 0 && rowCount == 0 && colCount == 0)), FKeepAbsolute(keepAbsolute) {}

bool TInsertTokens::InRange(std::int32_t row, std::int32_t col) const {
    return Within(row, FRange.Top, FRange.Bottom) && Within(col, FRange.Left, FRange.Right);
}

void TInsertTokens::CopyOffset(TBaseRefToken& token, std::int32_t& part, bool inside, bool partAbsolute,
                               std::int32_t lastIndex, std::int32_t offset) const {
    // An offset from the formula's cell moves with the copy by itself.
    if (token.IsRelativeToCell() && !partAbsolute) return;
    if (offset == 0) return;
    // With FKeepAbsolute, an absolute part stays unless its target is inside the copied range;
    // without it, absolute parts shift like the others. For a copy three rows down, row 4 becomes
    // 7, but a kept absolute row 4 stays 4. The -1 and false turn off the test for deleted cells,
    // since a copy deletes nothing.
    if (inside || !(FKeepAbsolute && partAbsolute)) token.ShiftCoordinate(part, -1, false, lastIndex, offset);
}

void TInsertTokens::ArrangeRef(TRefToken& ref, bool affected) {
    // The block move is for plain inserts and deletes; any copy offset or sheet copy needs the
    // steps below. Bounds are recorded before this early return as well.
    if (FCopyRowOffset == 0 && FCopyColOffset == 0 && !FSheetCopy &&
        SendWithWholeMove(ref, affected, FSheetInfo, ref.Row(), ref.Col(), ref.Row(), ref.Col())) {
        AddRefBounds(ref, ref.Row(), ref.Col(), ref.Row(), ref.Col());
        return;
    }
    const bool rel = ref.IsRelativeToCell();
    const bool relRow = rel && !ref.RowAbsolute();
    const bool relCol = rel && !ref.ColAbsolute();
    const std::int32_t height = FRange.Bottom - FRange.Top + 1;
    const std::int32_t width = FRange.Right - FRange.Left + 1;
    // The actual position is worked out once, before any change, and both the row and the column
    // step test against it.
    const std::int32_t r = Target(ref.Row(), relRow, FCellRow, true);
    const std::int32_t c = Target(ref.Col(), relCol, FCellCol, false);
    if (affected) {
        if (FRowCount != 0) {
            std::int32_t part = ref.Row();
            // Inserting rows pushes down just the cells at or below the top of the range and
            // within its columns. Cells beside those columns stay, so both coordinates are tested,
            // for the formula's cell and for the target.
            const bool cellMoves = FCellRow >= FRange.Top && Within(FCellCol, FRange.Left, FRange.Right);
            const bool targetMoves = r >= FRange.Top && Within(c, FRange.Left, FRange.Right);
            // FRowCount counts repeats of the range, not rows. For rows 2 to 3 and a count of 2
            // the shift is 4, so row 5 becomes 9; a count of -2 deletes rows 2 to 5.
            AdjustPart(ref, part, r, FRowCount < 0, MaxRowIndex(), cellMoves, targetMoves, relRow, FCellRow,
                       height * FRowCount, FRange.Top);
            ref.SetRow(part);
        }
        if (FColCount != 0) {
            std::int32_t part = ref.Col();
            const bool cellMoves = FCellCol >= FRange.Left && Within(FCellRow, FRange.Top, FRange.Bottom);
            const bool targetMoves = c >= FRange.Left && Within(r, FRange.Top, FRange.Bottom);
            AdjustPart(ref, part, c, FColCount < 0, MaxColIndex(), cellMoves, targetMoves, relCol, FCellCol,
                       width * FColCount, FRange.Left);
            ref.SetCol(part);
        }
    }
    // This uses the position from before the insert. It lets absolute parts follow the copy when
    // they point into the copied range and MoveInnerAbsolute is set.
    const bool inside = FSheetInfo.MoveInnerAbsolute && InRange(r, c);
    std::int32_t row = ref.Row();
    CopyOffset(ref, row, inside, ref.RowAbsolute(), MaxRowIndex(), FCopyRowOffset);
    ref.SetRow(row);
    std::int32_t col = ref.Col();
    CopyOffset(ref, col, inside, ref.ColAbsolute(), MaxColIndex(), FCopyColOffset);
    ref.SetCol(col);
    AddRefBounds(ref, ref.Row(), ref.Col(), ref.Row(), ref.Col());
}

void TInsertTokens::ArrangeArea(TAreaToken& area, bool affected) {
    if (FCopyRowOffset == 0 && FCopyColOffset == 0 && !FSheetCopy &&
        SendWithWholeMove(area, affected, FSheetInfo, area.Row1(), area.Col1(), area.Row2(), area.Col2())) {
        AddRefBounds(area, area.Row1(), area.Col1(), area.Row2(), area.Col2());
        return;
    }
    const bool rel = area.IsRelativeToCell();
    // The two corners can mix absolute and relative parts, so each of the four parts gets its own
    // flag.
    const bool relRow1 = rel && !area.Row1Absolute(), relRow2 = rel && !area.Row2Absolute();
    const bool relCol1 = rel && !area.Col1Absolute(), relCol2 = rel && !area.Col2Absolute();
    const std::int32_t height = FRange.Bottom - FRange.Top + 1;
    const std::int32_t width = FRange.Right - FRange.Left + 1;
    std::int32_t r1 = Target(area.Row1(), relRow1, FCellRow, true);
    std::int32_t r2 = Target(area.Row2(), relRow2, FCellRow, true);
    std::int32_t c1 = Target(area.Col1(), relCol1, FCellCol, false);
    std::int32_t c2 = Target(area.Col2(), relCol2, FCellCol, false);
    // Taken before anything shifts, because FRange describes the cells as they were before the
    // edit.
    const bool first = FSheetInfo.MoveInnerAbsolute && InRange(r1, c1);
    const bool last = FSheetInfo.MoveInnerAbsolute && InRange(r2, c2);
    if (affected) {
        // Rows shift only if both of the area's columns are within the range's columns. A wider
        // area would be displaced in part, which one rectangle cannot express.
        const bool colsInside = Within(c1, FRange.Left, FRange.Right) && Within(c2, FRange.Left, FRange.Right);
        // Both ends go to the area together, since AdjustPart sees one coordinate at a time and
        // cannot tell an area that loses some rows from one that loses them all.
        if (colsInside && FRowCount < 0)
            area.DeleteRows(FCellRow, FRowCount, FRange);
        else if (FRowCount > 0) {
            const bool cellMoves = FCellRow >= FRange.Top && Within(FCellCol, FRange.Left, FRange.Right);
            const std::int32_t delta = height * FRowCount;
            std::int32_t part = area.Row1();
            // Each end is tested against the top on its own, so an insert in the middle makes the
            // area grow: rows 2 to 6 with two rows inserted at row 4 become 2 to 8. The call is
            // made even when colsInside is false, because a relative part must still change if the
            // formula's cell moves.
            AdjustPart(area, part, r1, false, MaxRowIndex(), cellMoves, r1 >= FRange.Top && colsInside, relRow1,
                       FCellRow, delta, FRange.Top);
            area.SetRow1(part);
            part = area.Row2();
            // An area reaching the last row keeps reaching it.
            AdjustPart(area, part, r2, false, MaxRowIndex(), cellMoves,
                       r2 >= FRange.Top && r2 != MaxRowIndex() && colsInside, relRow2, FCellRow, delta, FRange.Top);
            area.SetRow2(part);
        }
        // The row step may have changed the rows, so they are read again before the column step
        // tests them. The columns found above still hold, as nothing has touched them yet.
        r1 = Target(area.Row1(), relRow1, FCellRow, true);
        r2 = Target(area.Row2(), relRow2, FCellRow, true);
        const bool rowsInside = Within(r1, FRange.Top, FRange.Bottom) && Within(r2, FRange.Top, FRange.Bottom);
        if (rowsInside && FColCount < 0)
            area.DeleteCols(FCellCol, FColCount, FRange);
        else if (FColCount > 0) {
            const bool cellMoves = FCellCol >= FRange.Left && Within(FCellRow, FRange.Top, FRange.Bottom);
            const std::int32_t delta = width * FColCount;
            std::int32_t part = area.Col1();
            AdjustPart(area, part, c1, false, MaxColIndex(), cellMoves, c1 >= FRange.Left && rowsInside, relCol1,
                       FCellCol, delta, FRange.Left);
            area.SetCol1(part);
            part = area.Col2();
            AdjustPart(area, part, c2, false, MaxColIndex(), cellMoves,
                       c2 >= FRange.Left && c2 != MaxColIndex() && rowsInside, relCol2, FCellCol, delta, FRange.Left);
            area.SetCol2(part);
        }
    }
    // The copy offset comes after the insert. Each corner follows its own flag, so with
    // FKeepAbsolute an area with just its first corner in the copied range has the absolute parts
    // of that corner shifted while those of the last corner stay.
    std::int32_t part = area.Row1();
    CopyOffset(area, part, first, area.Row1Absolute(), MaxRowIndex(), FCopyRowOffset);
    area.SetRow1(part);
    part = area.Col1();
    CopyOffset(area, part, first, area.Col1Absolute(), MaxColIndex(), FCopyColOffset);
    area.SetCol1(part);
    part = area.Row2();
    CopyOffset(area, part, last, area.Row2Absolute(), MaxRowIndex(), FCopyRowOffset);
    area.SetRow2(part);
    part = area.Col2();
    CopyOffset(area, part, last, area.Col2Absolute(), MaxColIndex(), FCopyColOffset);
    area.SetCol2(part);
    AddRefBounds(area, area.Row1(), area.Col1(), area.Row2(), area.Col2());
}

void TInsertTokens::Check3dSheet(TBaseRefToken& token, bool& affected) {
    // Stays false for a copy into another workbook, where the token then takes just the copy
    // offsets.
    affected = false;
    IFormulaReferences* refs = FSheetInfo.SourceReferences;
    if (!refs) {
        Add3dBounds(token); // raises: bounds need the references table
        return;
    }
    if (SameWorkbook()) {
        const std::int32_t sheet = refs->GetLocalSheetOfRef(token.GetExternSheet());
        // A negative sheet does not count as a match, even if InsSheet is negative too.
        affected = sheet >= 0 && sheet == FSheetInfo.InsSheet;
        // A copied sheet's references to itself must follow to the copy: one naming the formula's
        // sheet is pointed at InsSheet, while those to other sheets stay.
        if (FSheetCopy && sheet >= 0 && sheet == FSheetInfo.FormulaSheet)
            token.SetExternSheet(refs->GetOrAddLocalSheetRef1(FSheetInfo.SourceSheetCount, FSheetInfo.InsSheet));
        // Must come after the change of sheet above, or the bounds would hold the old one.
        Add3dBounds(token);
        return;
    }
    // Bounds are recorded only if the sheet could be mapped, because they look the new index up in
    // the destination's table.
    if (CopyExternSheet(token)) Add3dBounds(token);
}

bool TInsertTokens::CopyExternSheet(TBaseParsedToken& token) {
    if (!FSheetInfo.CopyTarget || !FSheetInfo.DestReferences) return false;
    const std::int32_t mapped = FSheetInfo.CopyTarget->CopyExternSheet(token.GetExternSheet());
    if (mapped < 0) {
        // A sheet the destination lacks: the reference shows as #REF! there.
        token.SetExternSheet(
            FSheetInfo.DestReferences->GetOrAddLocalSheetRef1(FSheetInfo.DestSheetCount, MissingSheet));
        return false;
    }
    token.SetExternSheet(mapped);
    return mapped != MissingSheet;
}

void TInsertTokens::ArrangeName(TNameToken& token) {
    INameRecordList* names = FSheetInfo.SourceNames;
    if (!names) return;
    // The token counts names from 1 and the list from 0, so index 0 in the token becomes -1 and is
    // left alone by the next test.
    const std::int32_t index = token.NameIndex() - 1;
    if (index < 0 || index >= names->Count()) return;
    if (!SameWorkbook()) {
        if (!FSheetInfo.CopyTarget) return;
        // A name added to the destination takes its formula through these same offsets.
        const std::int32_t copied = FSheetInfo.CopyTarget->CopyName(index, [this](TParsedTokenList& formula) {
            // A name has no cell of its own, hence -1 for row and column. The zero counts and the
            // false flag switch off inserting, so just the copy offsets and the mapping of sheets
            // and names apply.
            TInsertTokens(FRange, -1, -1, 0, 0, FCopyRowOffset, FCopyColOffset, FSheetInfo, FSheetCopy, FKeepAbsolute)
                .Arrange(formula, false);
        });
        // A result of zero or less means no name was copied, and the token keeps its index.
        if (copied > 0) token.SetNameIndex(copied);
        return;
    }
    // Within one workbook the name list is shared, so a name needs changing only when a whole
    // sheet is copied.
    if (!FSheetCopy) return;
    const std::int32_t scope = names->GetNameSheetIndex(index);
    // Scopes are sheet indexes plus 1, with 0 tied to no sheet: for a formula on sheet 2, names of
    // scope 0 or 3 go on. A name of some third sheet is still right for the copy.
    if (scope != 0 && scope != FSheetInfo.FormulaSheet + 1) return;
    const std::int32_t local = names->FindName(names->GetName(index), FSheetInfo.InsSheet + 1, false);
    // The name that was found is taken only if it belongs to the new sheet itself; any other
    // result leaves the token on its present name. The token again needs the index plus 1.
    if (local >= 0 && names->GetNameSheetIndex(local) == FSheetInfo.InsSheet + 1) token.SetNameIndex(local + 1);
}

void TInsertTokens::ArrangeStructRef(TStructRefToken& token) {
    const ICopiedTableLookup* tables = FSheetInfo.DestTables;
    if (!tables) return;
    std::u16string name;
    if (!FSheetCopy && FSheetInfo.SameSheetData) {
        // Within one sheet only a copy that lands elsewhere on the sheet re-points the
        // reference, to the copy of its table made from the copied block (above or left of
        // the block as well as below or right of it).
        if (FSheetInfo.InsSheet != FSheetInfo.DestSheet || (FCopyRowOffset == 0 && FCopyColOffset == 0)) return;
        // The place where the copied block lands: rows 2 to 5 with a row offset of 10 give 12 to
        // 15.
        TXlsCellRange within = FRange;
        within.Top += FCopyRowOffset;
        within.Bottom += FCopyRowOffset;
        within.Left += FCopyColOffset;
        within.Right += FCopyColOffset;
        name = tables->FindCopiedTable(token.TableName(), &within);
    } else {
        name = tables->FindCopiedTable(token.TableName(), nullptr);
    }
    // An empty result means that no copy of the table was found, so the reference keeps its table.
    if (!name.empty()) token.RenameTable(token.TableName(), name);
}

void TInsertTokens::ArrangeNameX(TNameXToken& token) {
    IFormulaReferences* refs = FSheetInfo.SourceReferences;
    if (!refs) return;
    // A name of this workbook written with a sheet has two indexes to fix: ArrangeName deals with
    // the name, and the sheet needs mapping only when the workbook changes.
    if (refs->IsLocalSheetRef(token.GetExternSheet())) {
        ArrangeName(token);
        if (!SameWorkbook()) CopyExternSheet(token);
        return;
    }
    if (SameWorkbook() || !FSheetInfo.CopyTarget) return;
    // Starts as the token's present index and is passed to CopyExternName along with the sheet,
    // then written back, since both indexes must fit the destination's tables.
    std::int32_t nameIndex = token.NameIndex();
    token.SetExternSheet(FSheetInfo.CopyTarget->CopyExternName(token.GetExternSheet(), nameIndex));
    token.SetNameIndex(nameIndex);
}

void TInsertTokens::ArrangeExp(TBaseParsedToken& token) {
    // The anchor is not entered in the bounds, so bounds alone could not tell when this formula
    // needs arranging.
    SetAlwaysArrange();
    // The anchor is given without a sheet and so lies on the formula's own; an edit of another
    // sheet cannot move it.
    if (FSheetInfo.FormulaSheet != FSheetInfo.InsSheet || FSheetCopy) return;
    std::int32_t row, col;
    GetAnchor(token, row, col);
    // Both tests use the anchor as it was, before the row step can change the outcome of the
    // column test.
    const bool rowMoves = row >= FRange.Top && Within(col, FRange.Left, FRange.Right);
    const bool colMoves = col >= FRange.Left && Within(row, FRange.Top, FRange.Bottom);
    if (rowMoves) {
        // The insert or delete comes first and can raise if the anchor's row is deleted. The copy
        // offset after it passes -1 as start, so there only the grid limits are checked.
        row = ShiftWithCheck(row, FRange.Top, (FRange.Bottom - FRange.Top + 1) * FRowCount, true, MaxRowIndex());
        row = ShiftWithCheck(row, -1, FCopyRowOffset, true, MaxRowIndex());
    }
    if (colMoves) {
        col = ShiftWithCheck(col, FRange.Left, (FRange.Right - FRange.Left + 1) * FColCount, true, MaxColIndex());
        col = ShiftWithCheck(col, -1, FCopyColOffset, true, MaxColIndex());
    }
    SetAnchor(token, row, col);
}

// ---- TMoveTokens ----

TMoveTokens::TMoveTokens(const TXlsCellRange& range, std::int32_t cellRow, std::int32_t cellCol, std::int32_t newRow,
                         std::int32_t newCol, const TArrangeSheetInfo& sheetInfo, TFormulaBounds* bounds)
    : TInsertOrMovetokens(sheetInfo, bounds), FRange(range), FCellRow(cellRow), FCellCol(cellCol), FNewRow(newRow),
      FNewCol(newCol) {}

bool TMoveTokens::InSource(std::int32_t row, std::int32_t col) const {
    return Within(row, FRange.Top, FRange.Bottom) && Within(col, FRange.Left, FRange.Right);
}

// The destination has the size of the source: rows 2 to 5 moved to row 10 cover 10 to 13. The two
// may overlap, so callers test InSource first and let it win.
bool TMoveTokens::InDest(std::int32_t row, std::int32_t col) const {
    return Within(row, FNewRow, FNewRow + FRange.Bottom - FRange.Top) &&
           Within(col, FNewCol, FNewCol + FRange.Right - FRange.Left);
}

void TMoveTokens::Check3dSheet(TBaseRefToken& token, bool& affected) {
    IFormulaReferences* refs = FSheetInfo.SourceReferences;
    const std::int32_t sheet = refs ? refs->GetLocalSheetOfRef(token.GetExternSheet()) : -1;
    // Without a references table the sheet is -1 and the token counts as unaffected. A move does
    // not change which sheet a reference names.
    affected = sheet >= 0 && sheet == FSheetInfo.InsSheet;
    Add3dBounds(token);
}

void TMoveTokens::ArrangeRef(TRefToken& ref, bool affected) {
    // Even a reference that stays put must be recorded, or the bounds would miss what the formula
    // points to.
    if (!affected || (RefsStayPut > 0 && !ref.IsRelativeToCell())) {
        AddRefBounds(ref, ref.Row(), ref.Col(), ref.Row(), ref.Col());
        return;
    }
    const bool rel = ref.IsRelativeToCell();
    const bool relRow = rel && !ref.RowAbsolute();
    const bool relCol = rel && !ref.ColAbsolute();
    const std::int32_t r = Target(ref.Row(), relRow, FCellRow, true);
    const std::int32_t c = Target(ref.Col(), relCol, FCellCol, false);
    const bool targetMoves = InSource(r, c);
    // Negative coordinates mean a formula without a cell, such as that of a name; it does not move
    // with the block.
    const bool cellMoves = FCellRow >= 0 && FCellCol >= 0 && InSource(FCellRow, FCellCol);
    // The moved block overwrites what it lands on.
    if (!targetMoves && InDest(r, c)) {
        ref.SetRefError();
        AddRefBounds(ref, ref.Row(), ref.Col(), ref.Row(), ref.Col());
        return;
    }
    std::int32_t part = ref.Row();
    // For rows 2 to 5 moved to row 10 the shift is 8, so an absolute row 3 becomes 11. Seen from a
    // cell at row 20 that stays, the offset -17 becomes -9. The row and column steps share
    // targetMoves, so a target goes in both directions or in neither.
    AdjustPart(ref, part, r, false, MaxRowIndex(), cellMoves, targetMoves, relRow, FCellRow, FNewRow - FRange.Top, -1);
    ref.SetRow(part);
    part = ref.Col();
    AdjustPart(ref, part, c, false, MaxColIndex(), cellMoves, targetMoves, relCol, FCellCol, FNewCol - FRange.Left, -1);
    ref.SetCol(part);
    AddRefBounds(ref, ref.Row(), ref.Col(), ref.Row(), ref.Col());
}

void TMoveTokens::ArrangeArea(TAreaToken& area, bool affected) {
    if (!affected || (RefsStayPut > 0 && !area.IsRelativeToCell())) {
        AddRefBounds(area, area.Row1(), area.Col1(), area.Row2(), area.Col2());
        return;
    }
    const bool rel = area.IsRelativeToCell();
    const bool relRow1 = rel && !area.Row1Absolute(), relRow2 = rel && !area.Row2Absolute();
    const bool relCol1 = rel && !area.Col1Absolute(), relCol2 = rel && !area.Col2Absolute();
    const std::int32_t r1 = Target(area.Row1(), relRow1, FCellRow, true);
    const std::int32_t r2 = Target(area.Row2(), relRow2, FCellRow, true);
    const std::int32_t c1 = Target(area.Col1(), relCol1, FCellCol, false);
    const std::int32_t c2 = Target(area.Col2(), relCol2, FCellCol, false);
    // An area moves only when both corners are in the source, which means all of it is. One that
    // is partly covered keeps pointing where it did.
    const bool moves = InSource(r1, c1) && InSource(r2, c2);
    const bool cellMoves = FCellRow >= 0 && FCellCol >= 0 && InSource(FCellRow, FCellCol);
    // Just an area wholly overwritten becomes an error; if some of it lies outside the
    // destination, it stays valid.
    if (!moves && InDest(r1, c1) && InDest(r2, c2)) {
        area.SetRefError();
        AddRefBounds(area, area.Row1(), area.Col1(), area.Row2(), area.Col2());
        return;
    }
    const std::int32_t dRow = FNewRow - FRange.Top;
    const std::int32_t dCol = FNewCol - FRange.Left;
    std::int32_t part = area.Row1();
    // The four parts share one flag and the same shifts, so the ends cannot drift apart and the
    // area keeps its size.
    AdjustPart(area, part, r1, false, MaxRowIndex(), cellMoves, moves, relRow1, FCellRow, dRow, -1);
    area.SetRow1(part);
    part = area.Row2();
    AdjustPart(area, part, r2, false, MaxRowIndex(), cellMoves, moves, relRow2, FCellRow, dRow, -1);
    area.SetRow2(part);
    part = area.Col1();
    AdjustPart(area, part, c1, false, MaxColIndex(), cellMoves, moves, relCol1, FCellCol, dCol, -1);
    area.SetCol1(part);
    part = area.Col2();
    AdjustPart(area, part, c2, false, MaxColIndex(), cellMoves, moves, relCol2, FCellCol, dCol, -1);
    area.SetCol2(part);
    AddRefBounds(area, area.Row1(), area.Col1(), area.Row2(), area.Col2());
}

void TMoveTokens::ArrangeExp(TBaseParsedToken& token) {
    SetAlwaysArrange();
    if (FSheetInfo.FormulaSheet != FSheetInfo.InsSheet) return;
    std::int32_t row, col;
    GetAnchor(token, row, col);
    if (InSource(row, col)) {
        // A move deletes nothing, so the check is off and just leaving the grid raises.
        row = ShiftWithCheck(row, -1, FNewRow - FRange.Top, false, MaxRowIndex());
        col = ShiftWithCheck(col, -1, FNewCol - FRange.Left, false, MaxColIndex());
        SetAnchor(token, row, col);
    } else if (InDest(row, col))
        Raise(TEngineError::InternalError);
}

} // namespace sorvelin::engine
