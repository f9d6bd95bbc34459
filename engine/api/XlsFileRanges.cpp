// Range operations of the workbook object: inserting, copying, deleting and
// moving rectangles of cells on the active sheet, and copying rectangles from
// another sheet or workbook object cell by cell.
#include <algorithm>

#include "engine/api/XlsFileSheetAccess.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

namespace TDvrInsertMode {
constexpr std::int32_t NoneDown = 0;
constexpr std::int32_t NoneRight = 1;
constexpr std::int32_t ShiftRowsDown = 2;
constexpr std::int32_t ShiftColsRight = 3;
constexpr std::int32_t ShiftCellsDown = 4;
} // namespace TDvrInsertMode

bool ShiftsRows(std::int32_t mode) {
    return mode == TDvrInsertMode::NoneDown || mode == TDvrInsertMode::ShiftRowsDown ||
           mode == TDvrInsertMode::ShiftCellsDown;
}

// Corners in order, then rows or columns widened for whole-row and whole-column modes; 1-based.
TXlsCellRange Ordered(const TXlsCellRange& r) {
    return TXlsCellRange::Create(std::min(r.Top, r.Bottom), std::min(r.Left, r.Right), std::max(r.Top, r.Bottom),
                                 std::max(r.Left, r.Right));
}

TXlsCellRange Widened(TXlsCellRange r, std::int32_t mode) {
    if (mode == TDvrInsertMode::ShiftRowsDown) {
        r.Left = 1;
        r.Right = MaxColCount();
    } else if (mode == TDvrInsertMode::ShiftColsRight) {
        r.Top = 1;
        r.Bottom = MaxRowCount();
    }
    return r;
}

TXlsCellRange ZeroBased(const TXlsCellRange& r) {
    return TXlsCellRange::Create(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1);
}

void CheckRangeAndDest(const TXlsCellRange& r, std::int32_t destRow, std::int32_t destCol) {
    TExcelFile::CheckRowAndCol(r.Top, r.Left);
    TExcelFile::CheckRowAndCol(r.Bottom, r.Right);
    TExcelFile::CheckRowAndCol(destRow, destCol);
}

// The context of an edit of one sheet as the sheet adjusted sees it.
TSheetInfo EditInfo(TWorkbook& workbook, std::int32_t edited, std::int32_t adjusted, bool option) {
    TWorkbookGlobals* globals = &workbook.Globals();
    TSheet* sheet = &workbook.Sheets().GetItem(adjusted);
    return TSheetInfo(edited, adjusted, adjusted, globals, globals, sheet, sheet, option);
}

// Defined names are no sheet's formulas: their 3-D references follow the edited sheet.
TArrangeSheetInfo NameArrangeInfo(TWorkbook& workbook, std::int32_t edited) {
    const TSheetInfo info(edited, -1, -1, &workbook.Globals(), &workbook.Globals(), nullptr, nullptr, false);
    return ArrangeSheetInfoOf(&info);
}

// Rows or columns inserted into one sheet (0-based): the sheet inserts and
// copies, every other sheet's formulas follow.
void InsertAndCopyRangeInModel(TXlsFile& file, std::int32_t sheet, const TXlsCellRange& range, std::int32_t destRow,
                               std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                               std::int32_t copyMode, std::int32_t insertMode, bool option) {
    TWorkbook& workbook = file.Workbook();
    workbook.InsertAndCopyRange(sheet, range, destRow, destCol, rowCount, colCount, copyMode, insertMode, option);
    const TArrangeSheetInfo names = NameArrangeInfo(workbook, sheet);
    const TXlsCellRange inserted = range.OffsetForInsertMode(destRow, destCol, insertMode);
    file.ArrangeNames([&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertRange(tokens, inserted, 0, 0, rowCount, colCount, 0, 0, names, false);
    });
}

// Rows (rowCount 1) or columns deleted from one sheet, every other sheet's formulas following.
void DeleteRangeInModel(TXlsFile& file, std::int32_t sheet, const TXlsCellRange& range, std::int32_t rowCount,
                        std::int32_t colCount) {
    TWorkbook& workbook = file.Workbook();
    workbook.DeleteRange(sheet, range, false,
                         rowCount > 0 ? TDvrInsertMode::ShiftRowsDown : TDvrInsertMode::ShiftColsRight);
    const TArrangeSheetInfo names = NameArrangeInfo(workbook, sheet);
    file.ArrangeNames([&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertRange(tokens, range, 0, 0, -rowCount, -colCount, 0, 0, names, false);
    });
}

// The parts of the range that the moved block does not cover: the columns
// (rows) beside the block, then the rows (columns) of the shared columns
// (rows) that the block leaves; at most two rectangles.
std::vector<TXlsCellRange> UncoveredAfterMove(const TXlsCellRange& r, std::int32_t destRow, std::int32_t destCol,
                                              bool down) {
    const TXlsCellRange block = r.OffsetTo(destRow, destCol);
    const std::int32_t top = std::max(r.Top, block.Top), bottom = std::min(r.Bottom, block.Bottom);
    const std::int32_t left = std::max(r.Left, block.Left), right = std::min(r.Right, block.Right);
    if (top > bottom || left > right) return {r};
    std::vector<TXlsCellRange> parts;
    if (down) {
        if (r.Left < left) parts.push_back(TXlsCellRange::Create(r.Top, r.Left, r.Bottom, left - 1));
        if (r.Right > right) parts.push_back(TXlsCellRange::Create(r.Top, right + 1, r.Bottom, r.Right));
        if (r.Top < top) parts.push_back(TXlsCellRange::Create(r.Top, left, top - 1, right));
        if (r.Bottom > bottom) parts.push_back(TXlsCellRange::Create(bottom + 1, left, r.Bottom, right));
    } else {
        if (r.Top < top) parts.push_back(TXlsCellRange::Create(r.Top, r.Left, top - 1, r.Right));
        if (r.Bottom > bottom) parts.push_back(TXlsCellRange::Create(bottom + 1, r.Left, r.Bottom, r.Right));
        if (r.Left < left) parts.push_back(TXlsCellRange::Create(top, r.Left, bottom, left - 1));
        if (r.Right > right) parts.push_back(TXlsCellRange::Create(top, right + 1, bottom, r.Right));
    }
    return parts;
}

// The destination block of modes 0 and 1 emptied before a copy lands in it.
void ClearBlock(TSheet& sheet, const TXlsCellRange& block, std::int32_t copyMode) {
    if (copyMode != TRangeCopyMode::Formats) {
        sheet.ClearRange(block);
        return;
    }
    TCellList& cells = sheet.Cells();
    const std::int32_t last = std::min(block.Bottom, cells.GetCount() - 1);
    for (std::int32_t row = block.Top; row <= last; ++row) {
        TCellAndRowRecordList* rowList = cells.GetRowList(row);
        if (!rowList) continue;
        for (std::int32_t i = rowList->Count() - 1; i >= 0; --i) {
            const TCell& cell = rowList->GetCell(i);
            if (cell.GetCol() < block.Left || cell.GetCol() > block.Right) continue;
            if (cell.IsBlank())
                rowList->Delete(i);
            else
                rowList->SetXFAt(i, 0);
        }
    }
}

} // namespace

void TXlsFile::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                  std::int32_t count, std::int32_t insertMode, std::int32_t copyMode,
                                  TExcelFile* sourceWorkbook, std::int32_t sourceSheet, bool copyOption) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRangeAndDest(source, destRow, destCol);
    const TXlsCellRange range = Ordered(source);
    TXlsFile* from = nullptr;
    if (sourceWorkbook) {
        from = dynamic_cast<TXlsFile*>(sourceWorkbook);
        if (!from) RaiseCoreError(0);
        CheckRange(sourceSheet, 1, from->GetSheetCount(), TArgumentId::SourceSheet);
        if (from == this && sourceSheet == FActiveSheetIndex) from = nullptr;
    }
    Recalculation().SetNeedsRecalc(true);
    const std::int64_t height = range.RowCount();
    const std::int64_t width = range.ColCount();
    if (insertMode >= TDvrInsertMode::ShiftRowsDown) {
        const bool rows = ShiftsRows(insertMode);
        InsertAndCopyRangeInModel(*this, FActiveSheetIndex - 1, ZeroBased(Widened(range, insertMode)), destRow - 1,
                                  destCol - 1, rows ? count : 0, rows ? 0 : count,
                                  from ? TRangeCopyMode::None : copyMode, insertMode, copyOption);
    } else {
        const std::int64_t bottom = destRow - 1 + (ShiftsRows(insertMode) ? count * height : height) - 1;
        const std::int64_t right = destCol - 1 + (ShiftsRows(insertMode) ? width : count * width) - 1;
        ClearBlock(sheet,
                   TXlsCellRange::Create(destRow - 1, destCol - 1,
                                         static_cast<std::int32_t>(std::min<std::int64_t>(bottom, MaxRowIndex())),
                                         static_cast<std::int32_t>(std::min<std::int64_t>(right, MaxColIndex()))),
                   copyMode);
        if (!from) {
            from = this;
            sourceSheet = FActiveSheetIndex;
        }
    }
    if (!from || copyMode == TRangeCopyMode::None) return;
    for (std::int32_t i = 0; i < count; ++i) {
        const bool down = ShiftsRows(insertMode);
        const std::int64_t row = destRow + (down ? i * height : 0);
        const std::int64_t col = destCol + (down ? 0 : i * width);
        if (row > MaxRowCount() || col > MaxColCount()) break;
        CopyRangeFromWorkbook(*from, sourceSheet, Widened(range, insertMode), static_cast<std::int32_t>(row),
                              static_cast<std::int32_t>(col), insertMode, copyMode);
    }
}

void TXlsFile::CopyRangeFromWorkbook(TXlsFile& source, std::int32_t sourceSheet, const TXlsCellRange& range,
                                     std::int32_t destRow, std::int32_t destCol, std::int32_t insertMode,
                                     std::int32_t copyMode) {
    TSheet& dest = ActiveSheetOf(*this);
    TSheet& from = source.Workbook().Sheets().GetItem(sourceSheet - 1);
    // Formats are translated through the workbook objects the globals know.
    BoundGlobals();
    if (&source.Workbook() != &Workbook()) source.BoundGlobals();
    const bool wholeRows = range.Left <= 1 && range.Right >= MaxColCount();
    const bool wholeCols = range.Top <= 1 && range.Bottom >= MaxRowCount();
    if (wholeRows && wholeCols && destRow == 1 && destCol == 1) {
        dest.Columns().SetDefaultColWidth(from.Columns().GetDefaultColWidth());
        if (const TDefaultRowHeightRecord* height = from.SheetGlobals().DefaultRowHeight()) {
            auto copy = TDefaultRowHeightRecord::CreateDefault();
            copy->SetOptions(height->GetOptions());
            copy->SetHeight(height->GetHeight());
            dest.SheetGlobals().SetDefaultRowHeightRecord(std::move(copy));
        }
    }
    if (wholeCols || insertMode == TDvrInsertMode::ShiftColsRight)
        CopyColumnFormatsFrom(source, sourceSheet, range.Left, range.Right, destCol);

    const bool sameWorkbook = &source.Workbook() == &Workbook();
    TSheetInfo info(FActiveSheetIndex - 1, sourceSheet - 1, FActiveSheetIndex - 1, &source.Workbook().Globals(),
                    &Workbook().Globals(), &from, &dest, false);
    TCellList& sourceCells = from.Cells();
    TCellList& destCells = dest.Cells();
    const std::int32_t rowOffset = destRow - range.Top;
    const std::int32_t colOffset = destCol - range.Left;
    const std::int32_t lastRow = std::min(range.Bottom, sourceCells.GetCount());
    for (std::int32_t row = range.Top; row <= lastRow; ++row) {
        const std::int32_t toRow = row + rowOffset;
        if (toRow > MaxRowCount()) break;
        if ((wholeRows || insertMode == TDvrInsertMode::ShiftRowsDown) && sourceCells.HasRowRecord(row - 1)) {
            const TRowRecord& rr = *sourceCells.GetRowRecord(row - 1);
            TRowRecord& target = destCells.EnsureRowRecord(toRow - 1);
            target.SetHeight(rr.GetHeight());
            target.SetOptions(rr.GetOptions() & 0xFF);
            if (rr.HasFormat()) {
                std::int32_t xf = rr.GetXF();
                TCellList::CopyXF(&source.Workbook().Globals(), &Workbook().Globals(), xf, xf);
                target.SetXF(xf);
            }
            target.SetKeepTogether(rr.GetKeepTogether());
        }
        const TCellAndRowRecordList* rowList = sourceCells.GetRowList(row - 1);
        if (!rowList) continue;
        // Copied from a snapshot of the columns: within one sheet the copy may land in this row.
        std::vector<std::int32_t> cols;
        for (std::int32_t i = 0; i < rowList->Count(); ++i) {
            const std::int32_t col = rowList->GetCell(i).GetCol() + 1;
            if (col >= range.Left && col <= range.Right) cols.push_back(col);
        }
        for (std::int32_t col : cols) {
            const std::int32_t toCol = col + colOffset;
            if (toCol < 1 || toCol > MaxColCount()) continue;
            destCells.CopyCell(sourceCells, row - 1, col - 1, toRow - 1, toCol - 1, copyMode, &info);
        }
    }

    // Merged ranges inside the range come along.
    const bool wholeSheet = wholeRows && wholeCols && !(sameWorkbook && &from == &dest);
    if (wholeSheet)
        dest.MergedCells().CopyFrom(from.MergedCells());
    else if (&from != &dest || !sameWorkbook)
        dest.MergedCells().MergeRange(from.MergedCells(), ZeroBased(range), destRow - 1, destCol - 1);
}

void TXlsFile::DeleteRange(const TXlsCellRange& range, std::int32_t insertMode) {
    CheckActiveSheet();
    DeleteRangeOnSheets(FActiveSheetIndex, FActiveSheetIndex, range, insertMode, true);
}

void TXlsFile::DeleteRangeOnSheets(std::int32_t firstSheet, std::int32_t lastSheet, const TXlsCellRange& range,
                                   std::int32_t insertMode, bool clearAll) {
    CheckActiveSheet();
    TExcelFile::CheckRowAndCol(range.Top, range.Left);
    TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
    if (lastSheet < firstSheet) return;
    Recalculation().SetNeedsRecalc(true);
    const TXlsCellRange ordered = Ordered(range);
    for (std::int32_t sheet = firstSheet; sheet <= lastSheet; ++sheet) {
        CheckSheetIndex(sheet);
        TSheet& s = FWorkbook->Sheets().GetItem(sheet - 1);
        if (insertMode <= TDvrInsertMode::NoneRight) {
            if (clearAll)
                s.ClearRange(ZeroBased(ordered));
            else
                s.ClearRangeValues(ZeroBased(ordered));
            continue;
        }
        const bool rows = ShiftsRows(insertMode);
        DeleteRangeInModel(*this, sheet - 1, ZeroBased(Widened(ordered, insertMode)), rows ? 1 : 0, rows ? 0 : 1);
    }
}

void TXlsFile::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                         std::int32_t insertMode, bool moveOption) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRangeAndDest(range, destRow, destCol);
    Recalculation().SetNeedsRecalc(true);
    TXlsCellRange r = Ordered(range);
    if (destRow == r.Top && destCol == r.Left) return;
    if (static_cast<std::int64_t>(destRow) + r.RowCount() - 1 > MaxRowCount() ||
        static_cast<std::int64_t>(destCol) + r.ColCount() - 1 > MaxColCount())
        RaiseAdapterError(72);
    r = Widened(r, insertMode);
    if (insertMode == TDvrInsertMode::ShiftRowsDown) destCol = 1;
    if (insertMode == TDvrInsertMode::ShiftColsRight) destRow = 1;
    std::vector<TXlsCellRange> uncovered;
    if (insertMode >= TDvrInsertMode::ShiftRowsDown) {
        if (r.HasRow(destRow) && r.HasCol(destCol)) RaiseAdapterError(69);
        // Room opens at the destination; the range moves with it when it lies in the shifted cells.
        const bool down = ShiftsRows(insertMode);
        InsertAndCopyRange(r, destRow, destCol, 1, insertMode, TRangeCopyMode::None, nullptr, 0, false);
        if (down && destRow <= r.Top && destCol == r.Left) r = r.OffsetTo(r.Top + r.RowCount(), r.Left);
        if (!down && destCol <= r.Left && destRow == r.Top) r = r.OffsetTo(r.Top, r.Left + r.ColCount());
        uncovered = UncoveredAfterMove(r, destRow, destCol, down);
    }
    TSheetList& sheets = FWorkbook->Sheets();
    const std::int32_t edited = FActiveSheetIndex - 1;
    if (moveOption)
        for (std::int32_t s = 0; s < sheets.Count(); ++s) {
            if (s == edited) continue;
            const TSheetInfo info = EditInfo(*FWorkbook, edited, s, false);
            sheets.GetItem(s).AdjustRefsForMove(ZeroBased(r), destRow - 1, destCol - 1, &info);
        }
    const TSheetInfo info = EditInfo(*FWorkbook, edited, edited, false);
    sheet.MoveRange(ZeroBased(r), destRow - 1, destCol - 1, &info, true);
    const TArrangeSheetInfo names = NameArrangeInfo(*FWorkbook, edited);
    ArrangeNames([&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeMoveRange(tokens, ZeroBased(r), 0, 0, destRow - 1, destCol - 1, names);
    });
    // The emptied rows (columns) close up again.
    for (const TXlsCellRange& gap : uncovered) {
        const bool down = ShiftsRows(insertMode);
        DeleteRangeInModel(*this, edited, ZeroBased(gap), down ? 1 : 0, down ? 0 : 1);
    }
}

} // namespace sorvelin::engine
