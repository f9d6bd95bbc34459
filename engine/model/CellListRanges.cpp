// The cell list's part in range operations: its formulas follow inserted,
// deleted, copied and moved cells. The arrangers judge a reference from the
// position of the formula's own cell, so each formula is visited with it.
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

// A data table's own cells move only with the sheet that holds it.
bool SameSheet(const TSheetInfo* sheetInfo) {
    // Without sheet info the operation counts as being on this sheet, so a null pointer gives true
    // and the table moves.
    return !sheetInfo || sheetInfo->IsSameSheet();
}

} // namespace

// Walks the rows and cells instead of the formula chain, because ArrangeInsertRange needs the row
// and column the formula stands in. The counts carry the shift and the offsets stay 0;
// ArrangeCopyRange below does it the other way round.
void TCellList::AdjustEntriesForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                       const TSheetInfo* sheetInfo) {
    if (FFormulas.Count() == 0 || (rowCount == 0 && colCount == 0)) return;
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (std::int32_t r = 0; r < GetCount(); ++r)
        if (TBaseRowColRecordList* row = TryGetRow(r))
            for (std::int32_t i = 0; i < row->Count(); ++i) {
                const TCell& cell = row->GetCell(i);
                if (TParsedTokenList* tokens = cell.GetFormulaTokens())
                    TTokenManipulator::ArrangeInsertRange(*tokens, range, r, cell.GetCol(), rowCount, colCount, 0, 0,
                                                          arrange, false);
                // A formula record can carry an array block or a data table beside its own tokens,
                // and each is adjusted separately. For the table, a range of 3 rows with rowCount
                // 2 gives a shift of 2 * 3 = 6 rows.
                if (TFormulaRecord* f = cell.AsFormulaRecord()) {
                    // The block's formula is judged from its anchor, as the anchor's own.
                    if (TArrayRecord* array = f->GetArrayRecord(); array && array->GetTokens())
                        TTokenManipulator::ArrangeInsertRange(*array->GetTokens(), range, r, cell.GetCol(), rowCount,
                                                              colCount, 0, 0, arrange, false);
                    // The counts are copies of the range: whole blocks of its height and width.
                    if (TTableRecord* table = f->GetTableRecord(); table && SameSheet(sheetInfo))
                        table->ArrangeInsertRange(range, rowCount * range.RowCount(), colCount * range.ColCount());
                }
            }
}

// Lets references into the moved range follow it to newRow and newCol. Each formula is judged from
// the position it has in the list now; ArrangeMovedEntry is the counterpart for a cell judged from
// its former place.
void TCellList::AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                  const TSheetInfo* sheetInfo) {
    if (FFormulas.Count() == 0) return;
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (std::int32_t r = 0; r < GetCount(); ++r)
        if (TBaseRowColRecordList* row = TryGetRow(r))
            for (std::int32_t i = 0; i < row->Count(); ++i) {
                const TCell& cell = row->GetCell(i);
                if (TParsedTokenList* tokens = cell.GetFormulaTokens())
                    TTokenManipulator::ArrangeMoveRange(*tokens, range, r, cell.GetCol(), newRow, newCol, arrange);
                ArrangeBlockForMove(cell, r, cell.GetCol(), range, newRow, newCol, sheetInfo);
            }
}

// Handles a cell that already carries its new column while its references must still be judged
// from where it stood. The caller supplies the old row; the old column is derived here, so the
// column must be updated before this call.
void TCellList::ArrangeMovedEntry(const TCell& cell, std::int32_t sourceRow, const TXlsCellRange& range,
                                  std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) {
    TParsedTokenList* tokens = cell.GetFormulaTokens();
    if (!tokens) return;
    // Undoes the column shift: with range.Left 2, newCol 5 and the cell now in column 6, the
    // source column is 6 - (5 - 2) = 3.
    const std::int32_t sourceCol = cell.GetCol() - (newCol - range.Left);
    TTokenManipulator::ArrangeMoveRange(*tokens, range, sourceRow, sourceCol, newRow, newCol,
                                        ArrangeSheetInfoOf(sheetInfo));
    ArrangeBlockForMove(cell, sourceRow, sourceCol, range, newRow, newCol, sheetInfo);
}

// AdjustRefsForMove passes the current position here, ArrangeMovedEntry the former one. Array
// tokens are adjusted whichever sheet the move is on, the table's ranges just for a move on its
// own sheet.
void TCellList::ArrangeBlockForMove(const TCell& cell, std::int32_t row, std::int32_t col, const TXlsCellRange& range,
                                    std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) {
    TFormulaRecord* f = cell.AsFormulaRecord();
    if (!f) return;
    if (TArrayRecord* array = f->GetArrayRecord(); array && array->GetTokens())
        TTokenManipulator::ArrangeMoveRange(*array->GetTokens(), range, row, col, newRow, newCol,
                                            ArrangeSheetInfoOf(sheetInfo));
    if (TTableRecord* table = f->GetTableRecord(); table && SameSheet(sheetInfo))
        table->ArrangeMoveRange(range, newRow, newCol);
}

// Runs the action on each formula's own tokens and on its array's tokens, for changes that need no
// cell position. The action must leave the record in the chain, as Next is read after it returns.
template <class Action> void TCellList::ForEachFormulaTokens(Action action) {
    for (TFormulaRecord* f = FFormulas.First(); f; f = f->Next) {
        if (f->GetTokens()) action(*f->GetTokens());
        if (TArrayRecord* array = f->GetArrayRecord(); array && array->GetTokens()) action(*array->GetTokens());
    }
}

void TCellList::ArrangeInsertSheets(const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    ForEachFormulaTokens([&](TParsedTokenList& tokens) { TTokenManipulator::ArrangeSheetsOnly(tokens, arrange); });
}

void TCellList::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    ForEachFormulaTokens([&](TParsedTokenList& tokens) { tokens.RenameTable(oldName, newName); });
}

// Walks the chain itself because it swaps whole token lists, which an action given a reference to
// the tokens cannot do. A null result keeps the old list.
void TCellList::ReplaceDeletedTableRefs(IFormulaWorkbook* workbook, std::u16string_view table) {
    for (TFormulaRecord* f = FFormulas.First(); f; f = f->Next) {
        if (f->GetTokens())
            if (auto changed = DeletedTableRefsAsRanges(workbook, *f->GetTokens(), table))
                f->SetTokens(std::move(changed));
        if (TArrayRecord* array = f->GetArrayRecord(); array && array->GetTokens())
            if (auto changed = DeletedTableRefsAsRanges(workbook, *array->GetTokens(), table))
                array->SetTokens(std::move(changed));
    }
}

void TCellList::UpdateDeletedRanges(IDeletedRanges& deleted) {
    ForEachFormulaTokens([&](TParsedTokenList& tokens) { TTokenManipulator::UpdateDeletedNames(tokens, deleted); });
}

// Inserts nothing: both counts are 0 and the offsets carry the distance from source to copy. This
// adjusts the record's own tokens and leaves an array or table block as it is.
void TFormulaRecord::ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset,
                                      std::int32_t colOffset, const TSheetInfo* sheetInfo) {
    if (!GetTokens()) return;
    // The copy still holds its source cell in Row and Col. Absolute parts keep pointing where they did.
    TTokenManipulator::ArrangeInsertRange(*GetTokens(), range, row, Col, 0, 0, rowOffset, colOffset,
                                          ArrangeSheetInfoOf(sheetInfo), true);
}

} // namespace sorvelin::engine
