// Range operations of the workbook object: inserting, copying, deleting and
// moving rectangles of cells on the active sheet, and copying rectangles from
// another sheet or workbook object cell by cell.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formulas/ArrangeScopes.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/HLinkList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SheetConditionalFormats.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetKeptDrawing.h"
#include "engine/model/TableHooks.h"

namespace sorvelin::engine {

namespace {

namespace TDvrInsertMode {
constexpr std::int32_t NoneDown = 0;
constexpr std::int32_t NoneRight = 1;
constexpr std::int32_t ShiftRowsDown = 2;
constexpr std::int32_t ShiftColsRight = 3;
constexpr std::int32_t ShiftCellsDown = 4;
constexpr std::int32_t ShiftCellsRight = 5;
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

TXlsCellRange RangesZeroBased(const TXlsCellRange& r) {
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

// The sheet AutoFilter's criteria follow columns inserted (count > 0) or deleted (count < 0) at `at` across
// all of the filter's rows, as a table's do; `before` is the filter's range before the edit.
void MoveSheetFilterColumns(TWorkbook& workbook, std::int32_t sheet, const TXlsCellRange& before,
                            const TXlsCellRange& block, std::int32_t at, std::int64_t count) {
    if (count == 0 || before.IsNull() || block.Top > before.Top || block.Bottom < before.Bottom) return;
    TSheet& edited = workbook.Sheets().GetItem(sheet);
    TAutoFilter& filter = edited.SortAndFilter().AutoFilter();
    const TXlsCellRange after = edited.GetAutoFilterRange(sheet);
    if (after.IsNull()) {
        filter.FilterColumns.clear();
        filter.GetFilters().Clear();
        return;
    }
    filter.MoveColumns(before.Left, after, at, count);
}

// The sheet AutoFilter after cells were inserted or deleted (changed: the rows and, for an insertion, the
// column of the edit): columns inserted or deleted across it give it drop-downs on the columns it has now;
// when the rows it stood on went, so does the filter with its database name.
void FollowAutoFilter(TWorkbook& workbook, std::int32_t sheet, const TXlsCellRange& changed, bool columnsChanged) {
    TSheet& edited = workbook.Sheets().GetItem(sheet);
    TNameRecordList& names = workbook.Globals().Names();
    const std::u16string database(1, static_cast<char16_t>(TBuiltInName::FilterDatabase));
    if (!edited.HasAutoFilter() || names.IndexOfName(sheet, database) < 0) return;
    edited.UpdateAutoFilter(sheet, changed.Top, changed.Bottom, changed.Left, changed.Right, columnsChanged);
    if (!edited.HasAutoFilter()) {
        RemoveAutoFilterObjects(edited);
        workbook.DeleteName(names.IndexOfName(sheet, database));
        return;
    }
    const TXlsCellRange r = edited.GetAutoFilterRange(sheet);
    if (!columnsChanged || r.IsNull() || changed.Right < r.Left || r.Right < changed.Left || changed.Bottom < r.Top ||
        r.Top < changed.Top)
        return;
    RemoveAutoFilterObjects(edited);
    AddAutoFilterObjects(edited, workbook.Globals(), r.Top, edited.GetAutoFilterColumnBlocks(r.Top, r.Left, r.Right));
}

// Rows or columns inserted into one sheet (0-based): the sheet inserts and
// copies, every other sheet's formulas follow.
void InsertAndCopyRangeInModel(TXlsFile& file, std::int32_t sheet, const TXlsCellRange& range, std::int32_t destRow,
                               std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                               std::int32_t copyMode, std::int32_t insertMode, bool option) {
    TWorkbook& workbook = TXlsFileInside::Workbook(file);
    const TXlsCellRange filter = workbook.Sheets().GetItem(sheet).GetAutoFilterRange(sheet);
    workbook.InsertAndCopyRange(sheet, range, destRow, destCol, rowCount, colCount, copyMode, insertMode, option);
    const TArrangeSheetInfo names = NameArrangeInfo(workbook, sheet);
    const TXlsCellRange inserted = range.OffsetForInsertMode(destRow, destCol, insertMode);
    file.ArrangeNames([&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertRange(tokens, inserted, 0, 0, rowCount, colCount, 0, 0, names, false);
    });
    const bool columns =
        (insertMode == TDvrInsertMode::ShiftColsRight || insertMode == TDvrInsertMode::ShiftCellsRight) && colCount > 0;
    if (columns)
        MoveSheetFilterColumns(workbook, sheet, filter, inserted, inserted.Left,
                               static_cast<std::int64_t>(colCount) * inserted.ColCount());
    if (insertMode >= TDvrInsertMode::ShiftRowsDown)
        FollowAutoFilter(workbook, sheet,
                         TXlsCellRange::Create(inserted.Top, inserted.Left, inserted.Bottom, inserted.Left), columns);
}

// Rows (rowCount 1) or columns deleted from one sheet, every other sheet's formulas following.
void DeleteRangeInModel(TXlsFile& file, std::int32_t sheet, const TXlsCellRange& range, std::int32_t rowCount,
                        std::int32_t colCount) {
    TWorkbook& workbook = TXlsFileInside::Workbook(file);
    const TXlsCellRange filter = workbook.Sheets().GetItem(sheet).GetAutoFilterRange(sheet);
    workbook.DeleteRange(sheet, range, false,
                         rowCount > 0 ? TDvrInsertMode::ShiftRowsDown : TDvrInsertMode::ShiftColsRight);
    const TArrangeSheetInfo names = NameArrangeInfo(workbook, sheet);
    file.ArrangeNames([&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertRange(tokens, range, 0, 0, -rowCount, -colCount, 0, 0, names, false);
    });
    if (colCount > 0)
        MoveSheetFilterColumns(workbook, sheet, filter, range, range.Left,
                               -static_cast<std::int64_t>(colCount) * range.ColCount());
    FollowAutoFilter(workbook, sheet, range, colCount > 0);
}

// Unmerges and returns the merged ranges lying wholly inside the range (0-based).
std::vector<TXlsCellRange> TakeMergedInside(TSheet& sheet, const TXlsCellRange& range) {
    std::vector<TXlsCellRange> inside;
    const TMergedCellList& list = sheet.MergedCells();
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const TXlsCellRange m = RangesZeroBased(list.GetMergedCell(i));
        if (range.HasCell(m.Top, m.Left) && range.HasCell(m.Bottom, m.Right)) inside.push_back(m);
    }
    for (const TXlsCellRange& m : inside)
        sheet.UnmergeCells(m.Top, m.Left, m.Bottom, m.Right);
    return inside;
}

// The destination block of modes 0 and 1 emptied before a copy lands in it (and a block cleared of
// everything: any copy mode but formats).
void ClearBlock(TSheet& sheet, const TXlsCellRange& block, std::int32_t copyMode) {
    if (copyMode != TRangeCopyMode::Formats) {
        sheet.ClearRange(block);
        DeleteCommentsInRange(sheet, block);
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

struct TCopiedComment {
    std::int32_t Row, Col;
    TRichString Text;
    std::u16string Author;
    std::shared_ptr<TCommentProperties> Properties;
};

// The comments of the source sheet inside the range (1-based), with their text, authors and boxes.
std::vector<TCopiedComment> CollectComments(TXlsFile& source, std::int32_t sourceSheet, const TXlsCellRange& range) {
    std::vector<TCopiedComment> copied;
    // A view of its own, so that the source's active sheet stays as it is.
    std::unique_ptr<TExcelFile> view = source.CreateSharedView();
    auto* from = dynamic_cast<TXlsFile*>(view.get());
    if (!from) Raise(TEngineError::InternalError);
    from->SetActiveSheetIndex(sourceSheet);
    const std::int32_t lastRow = std::min(range.Bottom, from->GetCommentRowCount());
    for (std::int32_t row = range.Top; row <= lastRow; ++row) {
        const std::int32_t count = from->GetCommentCountInRow(row);
        for (std::int32_t i = 1; i <= count; ++i) {
            const std::int32_t col = from->GetCommentCol(row, i);
            if (col < range.Left || col > range.Right) continue;
            copied.push_back({row, col, from->GetCommentText(row, i), from->GetCommentAuthor(row, col),
                              from->GetCommentPropertiesInRow(row, i)});
        }
    }
    return copied;
}

// The comments at the offset, their boxes moved as far.
void PutComments(TXlsFile& dest, const std::vector<TCopiedComment>& comments, std::int32_t rowOffset,
                 std::int32_t colOffset) {
    for (const TCopiedComment& c : comments) {
        const std::int64_t toRow = std::int64_t(c.Row) + rowOffset;
        const std::int64_t toCol = std::int64_t(c.Col) + colOffset;
        if (toRow < 1 || toRow > MaxRowCount() || toCol < 1 || toCol > MaxColCount()) continue;
        std::shared_ptr<TCommentProperties> properties;
        if (c.Properties) {
            properties = std::make_shared<TCommentProperties>(*c.Properties);
            TClientAnchor box = properties->GetAnchor();
            box.Row1 += rowOffset;
            box.Row2 += rowOffset;
            box.Col1 += colOffset;
            box.Col2 += colOffset;
            properties->SetAnchor(box);
        }
        dest.SetComment(static_cast<std::int32_t>(toRow), static_cast<std::int32_t>(toCol), c.Text, c.Author,
                        properties.get());
    }
}

bool Overlap(const TXlsCellRange& a, const TXlsCellRange& b) {
    return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

// Copies of a block (1-based) over cells leave out the cells past the last row or column, but a merged range of
// the block that would reach past them fails the copy (TooManyRows or TooManyColumns), before anything changes. Only
// the last copy made can reach farthest.
void CheckMergedCopiesFit(const TMergedCellList& merged, const TXlsCellRange& range, std::int32_t destRow,
                          std::int32_t destCol, std::int32_t count, bool down) {
    if (count <= 0 || destRow > MaxRowCount() || destCol > MaxColCount()) return;
    std::int64_t lastRow = -1, lastCol = -1;
    for (std::int32_t i = 0; i < merged.GetCount(); ++i) {
        const TXlsCellRange m = merged.GetMergedCell(i); // 1-based
        if (!Overlap(m, range)) continue;
        const TXlsCellRange part =
            TXlsCellRange::Create(std::max(m.Top, range.Top), std::max(m.Left, range.Left),
                                  std::min(m.Bottom, range.Bottom), std::min(m.Right, range.Right));
        if (part.Top == part.Bottom && part.Left == part.Right) continue;
        lastRow = std::max<std::int64_t>(lastRow, part.Bottom);
        lastCol = std::max<std::int64_t>(lastCol, part.Right);
    }
    if (lastRow < 0) return;
    const std::int64_t step = down ? range.RowCount() : range.ColCount();
    const std::int64_t room = ((down ? MaxRowCount() - destRow : MaxColCount() - destCol) / step) + 1;
    const std::int64_t last = std::min<std::int64_t>(count, room) - 1;
    const std::int64_t dr = std::int64_t(destRow) + (down ? last * step : 0) - range.Top;
    const std::int64_t dc = std::int64_t(destCol) + (down ? 0 : last * step) - range.Left;
    if (lastRow + dr > MaxRowCount()) Raise(TEngineError::TooManyRows, {lastRow + dr, std::int64_t(MaxRowCount())});
    if (lastCol + dc > MaxColCount()) Raise(TEngineError::TooManyColumns, {lastCol + dc, std::int64_t(MaxColCount())});
}

// Hyperlinks and drawing objects (pictures, shapes, comment boxes) that lie inside a moved range but
// across two of the pieces its cells travel in (0-based): they leave with the whole range and land where
// it lands, as its cells do, whatever the room opened on the way did to them.
class TObjectsAcrossPieces {
public:
    TObjectsAcrossPieces(TSheet& sheet, const TXlsCellRange& range, const std::vector<TXlsCellRange>& pieces)
        : FSheet(sheet) {
        auto acrossPieces = [&](auto&& inside) {
            if (!inside(range)) return false;
            return std::none_of(pieces.begin(), pieces.end(), inside);
        };
        THLinkList& links = sheet.HLinks();
        for (std::int32_t i = links.Count() - 1; i >= 0; --i) {
            const THLinkRecord& link = links.GetItem(i);
            if (!acrossPieces([&](const TXlsCellRange& r) { return link.InsideRange(r); })) continue;
            FLinks.push_back(link.CopyTo(nullptr));
            links.Delete(i);
        }
        auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
        if (!drawing || !drawing->Cache()) return;
        TEscherAnchorCache& anchors = drawing->Cache()->Anchors;
        for (std::int32_t i = 0; i < anchors.Count(); ++i) {
            auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(anchors.GetItem(i));
            if (!anchor) continue;
            auto movesWith = [&](const TXlsCellRange& r) {
                bool inside = false;
                return anchor->AllowCopy(false, r.Top, r.Bottom, r.Left, r.Right, inside);
            };
            if (acrossPieces(movesWith)) FAnchors.emplace_back(anchor, anchor->GetAnchor());
        }
    }

    // The range landed rowOffset rows lower and colOffset columns further right.
    void Land(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) {
        for (auto& link : FLinks) {
            link->Offset(rowOffset, colOffset);
            FSheet.HLinks().Add(std::move(link));
        }
        auto* drawing = dynamic_cast<TDrawing*>(FSheet.Drawing());
        if (!drawing || !drawing->Cache()) return;
        const TEscherAnchorCache& anchors = drawing->Cache()->Anchors;
        for (auto& [anchor, was] : FAnchors) {
            // Only objects still on the sheet: one the pieces covered over is gone.
            bool kept = false;
            for (std::int32_t i = 0; i < anchors.Count() && !kept; ++i)
                kept = anchors.GetItem(i) == anchor;
            if (!kept) continue;
            anchor->SetAnchor(was, nullptr);
            anchor->Offset(rowOffset, colOffset, sheetInfo);
        }
    }

private:
    TSheet& FSheet;
    std::vector<std::unique_ptr<THLinkRecord>> FLinks;
    std::vector<std::pair<TEscherImageAnchorRecord*, TClientAnchor>> FAnchors;
};

} // namespace

// What copies of a block onto cells of its own sheet read when a destination overlaps the block: taken
// before any destination is cleared, so that every copy brings what the block held, never what the
// clearing or an earlier copy left in its cells.
struct TRangeSnapshot {
    explicit TRangeSnapshot(TWorkbookGlobals* globals) : Cells(globals) {}
    TCellList Cells;
    THLinkList Links;
    TMergedCellList Merged;
    std::vector<TCopiedComment> Comments;
    // The block's objects to copy, kept in the drawing until every copy is made, and the cell each was
    // anchored at when the snapshot was taken: rows inserted since may have moved some of them.
    std::vector<TEscherRecord*> Objects;
    std::vector<std::pair<std::int32_t, std::int32_t>> ObjectCells;
    // The xlsx objects the sheet keeps (kept content never changes once made).
    std::shared_ptr<const TXlsxKeptSheetParts> Kept;
    // For copies into room whose insertion tears the block apart: the tables' ranges, the conditional
    // formats and the validations as they were before it.
    std::vector<TXlsCellRange> TableRanges;
    std::unique_ptr<ISheetConditionalFormats> Formats;
    std::unique_ptr<TDataValidationList> Validations;

    bool Holds(const TEscherRecord& shape) const {
        return std::find(Objects.begin(), Objects.end(), &shape) != Objects.end();
    }
};

namespace {

// The block (1-based) of the active sheet as it stands: cells with their row records, links, merged
// ranges, comments, the objects a copy in the mode would take and, with features, the sheet's tables,
// conditional formats and validations.
std::unique_ptr<TRangeSnapshot> TakeSnapshot(TXlsFile& file, std::int32_t activeSheet, const TXlsCellRange& range,
                                             std::int32_t copyMode, bool features) {
    TSheet& sheet = ActiveSheetOf(file);
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(file).Globals();
    auto snapshot = std::make_unique<TRangeSnapshot>(&globals);
    const TSheetInfo info(activeSheet - 1, activeSheet - 1, activeSheet - 1, &globals, &globals, &sheet, &sheet, false);
    TCellList& cells = sheet.Cells();
    const std::int32_t lastRow = std::min(range.Bottom, cells.GetCount());
    for (std::int32_t row = range.Top - 1; row < lastRow; ++row) {
        if (cells.HasRowRecord(row)) {
            const TRowRecord& rr = *cells.GetRowRecord(row);
            TRowRecord& kept = snapshot->Cells.EnsureRowRecord(row);
            kept.SetHeight(rr.GetHeight());
            kept.SetOptions(rr.GetOptions());
            if (rr.HasFormat()) kept.SetXF(rr.GetXF());
            kept.SetKeepTogether(rr.GetKeepTogether());
        }
        const TCellAndRowRecordList* rowList = cells.GetRowList(row);
        for (std::int32_t i = 0; rowList && i < rowList->Count(); ++i) {
            const std::int32_t col = rowList->GetCell(i).GetCol();
            if (col >= range.Left - 1 && col <= range.Right - 1)
                snapshot->Cells.CopyCell(cells, row, col, row, col, TRangeCopyMode::All, &info);
        }
    }
    snapshot->Links.CopyObjectsFrom(sheet.HLinks(), RangesZeroBased(range), &info, 0, 0);
    snapshot->Merged.CopyFrom(sheet.MergedCells());
    snapshot->Comments = CollectComments(file, activeSheet, range);
    if (copyMode != TRangeCopyMode::OnlyFormulasAndNoObjects && sheet.GetSheetType() == TSheetType::Worksheet)
        if (const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing())) {
            snapshot->Objects = drawing->ObjectsToCopy(copyMode == TRangeCopyMode::AllIncludingDontMoveAndSizeObjects,
                                                       RangesZeroBased(range));
            snapshot->ObjectCells = drawing->AnchorCells(snapshot->Objects);
        }
    snapshot->Kept = sheet.XlsxKeptParts;
    if (features) {
        if (sheet.Tables()) snapshot->TableRanges = sheet.Tables()->TableRanges();
        if (sheet.ConditionalFormats()) snapshot->Formats = sheet.ConditionalFormats()->CloneFor(&info);
        snapshot->Validations = std::make_unique<TDataValidationList>();
        snapshot->Validations->CopyFrom(sheet.DataValidations(), &info);
    }
    return snapshot;
}

// Copies of a block (0-based) into the room an insertion made for them, which moved some of the block's
// cells on and left others, take the block's tables, conditional formats and validations as the snapshot
// holds them from before the insertion; tables come before the cells, as in CopyFeaturesInSheet.
void CopyFeaturesAsTheyWere(TXlsFile& file, std::int32_t activeSheet, const TRangeSnapshot& was,
                            const TXlsCellRange& block, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode) {
    TSheet& sheet = ActiveSheetOf(file);
    const TSheetInfo own = EditInfo(TXlsFileInside::Workbook(file), activeSheet - 1, activeSheet - 1, false);
    if (sheet.Tables())
        sheet.Tables()->CopyTablesAsTheyWere(was.TableRanges, block, destRow, destCol, rowCount, colCount, copyMode,
                                             insertMode, own);
    if (TConditionalFormatDXFList* formats = TConditionalFormatDXFList::Find(sheet))
        if (const auto* before = dynamic_cast<const TConditionalFormatDXFList*>(was.Formats.get()))
            formats->AddCopiesAsTheyWere(*before, block, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                                         &own);
    if (was.Validations)
        sheet.DataValidations().AddCopiesAsTheyWere(*was.Validations, block, destRow, destCol, rowCount, colCount,
                                                    copyMode);
}

// Copies of a block (0-based) over cells of its own sheet take the block's tables, conditional formats and
// validations along, as an insertion that shifts nothing would: all copies at once, so that each reads the
// lists as they were before the first, never what an earlier copy added inside the block. Tables come
// before the cells, so that the copied formulas find the tables they name.
void CopyFeaturesInSheet(TXlsFile& file, std::int32_t activeSheet, const TXlsCellRange& block, std::int32_t destRow,
                         std::int32_t destCol, std::int32_t count, bool down, std::int32_t copyMode) {
    // A copy onto the block itself adds nothing.
    if (destRow == block.Top && destCol == block.Left) {
        if (down)
            destRow += block.RowCount();
        else
            destCol += block.ColCount();
        --count;
    }
    if (count <= 0 || destRow > MaxRowIndex() || destCol > MaxColIndex()) return;
    // Copies past the last row or column are not made.
    const std::int64_t room = down ? (std::int64_t(MaxRowIndex()) - destRow) / block.RowCount() + 1
                                   : (std::int64_t(MaxColIndex()) - destCol) / block.ColCount() + 1;
    count = static_cast<std::int32_t>(std::min<std::int64_t>(count, room));
    TSheet& sheet = ActiveSheetOf(file);
    const TSheetInfo own = EditInfo(TXlsFileInside::Workbook(file), activeSheet - 1, activeSheet - 1, false);
    const std::int32_t rows = down ? count : 0, cols = down ? 0 : count;
    const std::int32_t noShift = down ? TDvrInsertMode::NoneDown : TDvrInsertMode::NoneRight;
    if (sheet.Tables()) sheet.Tables()->InsertAndCopyRange(block, destRow, destCol, rows, cols, copyMode, noShift, own);
    if (ISheetConditionalFormats* formats = sheet.ConditionalFormats())
        formats->InsertAndCopyRange(block, destRow, destCol, rows, cols, copyMode, noShift, &own);
    sheet.DataValidations().InsertAndCopyRange(block, destRow, destCol, rows, cols, copyMode, noShift, &own);
}

// Cells inserted beside a block (modes 4 and 5, 1-based) push on some of its cells and leave the others,
// when the pushed columns (rows) begin inside the block's own but not at its first.
bool PartlyPushed(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, std::int32_t insertMode) {
    if (insertMode == TDvrInsertMode::ShiftCellsDown)
        return destRow <= range.Top && destCol != range.Left && destCol > range.Left - range.ColCount() &&
               destCol < range.Left + range.ColCount();
    if (insertMode == TDvrInsertMode::ShiftCellsRight)
        return destCol <= range.Left && destRow != range.Top && destRow > range.Top - range.RowCount() &&
               destRow < range.Top + range.RowCount();
    return false;
}

// The cell copy itself (1-based cells); block (0-based) is the source block it is copied with.
void CopyOneCell(TCellList& sourceCells, std::int32_t sourceRow, std::int32_t sourceCol, TCellList& destCells,
                 std::int32_t destRow, std::int32_t destCol, std::int32_t copyMode, const TSheetInfo& info,
                 const TXlsCellRange& block) {
    destCells.CopyCell(sourceCells, sourceRow - 1, sourceCol - 1, destRow - 1, destCol - 1, copyMode, &info, &block);
}

} // namespace

void TXlsFile::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                  std::int32_t count, std::int32_t insertMode, std::int32_t copyMode,
                                  TExcelFile* sourceWorkbook, std::int32_t sourceSheet, bool copyOption) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRangeAndDest(source, destRow, destCol);
    const TXlsCellRange range = Ordered(source);
    TXlsFile* from = nullptr;
    std::unique_ptr<TRangeSnapshot> snapshot;
    TXlsCellRange cleared;
    if (sourceWorkbook) {
        from = dynamic_cast<TXlsFile*>(sourceWorkbook);
        if (!from) Raise(TEngineError::InternalError);
        CheckRange(sourceSheet, 1, from->GetSheetCount(), TArgumentId::SourceSheet);
        if (from == this && sourceSheet == FImpl->ActiveSheetIndex()) from = nullptr;
    }
    Recalculation().SetNeedsRecalc(true);
    const std::int64_t height = range.RowCount();
    const std::int64_t width = range.ColCount();
    if (insertMode >= TDvrInsertMode::ShiftRowsDown) {
        const bool rows = ShiftsRows(insertMode);
        // Room opened beside the block that pushes on part of it: the copies must bring the block as it was.
        // The model then only makes the room, and the copies are made here from a snapshot.
        std::unique_ptr<TRangeSnapshot> was;
        if (!from && copyMode != TRangeCopyMode::None && PartlyPushed(range, destRow, destCol, insertMode))
            was = TakeSnapshot(*this, FImpl->ActiveSheetIndex(), range, copyMode, true);
        // The sheet's notes only move with the insertion: the copies made in the sheet get the block's comments
        // here, each once, with a box of its own (the boxes tied to notes are no objects the copies take).
        const TXlsCellRange block = Widened(range, insertMode);
        std::vector<TCopiedComment> comments;
        if (!from && !was && copyMode != TRangeCopyMode::None)
            comments = CollectComments(*this, FImpl->ActiveSheetIndex(), block);
        InsertAndCopyRangeInModel(*this, FImpl->ActiveSheetIndex() - 1, RangesZeroBased(block), destRow - 1,
                                  destCol - 1, rows ? count : 0, rows ? 0 : count,
                                  from || was ? TRangeCopyMode::None : copyMode, insertMode, copyOption);
        for (std::int32_t i = 0; i < count && !comments.empty(); ++i)
            PutComments(*this, comments, static_cast<std::int32_t>(destRow + (rows ? i * height : 0) - block.Top),
                        static_cast<std::int32_t>(destCol + (rows ? 0 : i * width) - block.Left));
        if (was) {
            CopyFeaturesAsTheyWere(*this, FImpl->ActiveSheetIndex(), *was, RangesZeroBased(range), destRow - 1,
                                   destCol - 1, rows ? count : 0, rows ? 0 : count, copyMode, insertMode);
            for (std::int32_t i = 0; i < count; ++i)
                FImpl->CopyRangeFromWorkbook(*this, FImpl->ActiveSheetIndex(), range,
                                             static_cast<std::int32_t>(destRow + (rows ? i * height : 0)),
                                             static_cast<std::int32_t>(destCol + (rows ? 0 : i * width)), insertMode,
                                             copyMode, was.get());
        }
    } else {
        if (copyMode != TRangeCopyMode::None)
            CheckMergedCopiesFit(
                (from ? TXlsFileInside::Workbook(*from).Sheets().GetItem(sourceSheet - 1) : sheet).MergedCells(),
                Widened(range, insertMode), destRow, destCol, count, ShiftsRows(insertMode));
        const std::int64_t bottom = destRow - 1 + (ShiftsRows(insertMode) ? count * height : height) - 1;
        const std::int64_t right = destCol - 1 + (ShiftsRows(insertMode) ? width : count * width) - 1;
        cleared = TXlsCellRange::Create(destRow - 1, destCol - 1,
                                        static_cast<std::int32_t>(std::min<std::int64_t>(bottom, MaxRowIndex())),
                                        static_cast<std::int32_t>(std::min<std::int64_t>(right, MaxColIndex())));
        if (!from) {
            from = this;
            sourceSheet = FImpl->ActiveSheetIndex();
            // Copies landing on the block itself read it as it was.
            if (copyMode != TRangeCopyMode::None && Overlap(cleared, RangesZeroBased(range)))
                snapshot = TakeSnapshot(*this, FImpl->ActiveSheetIndex(), range, copyMode, false);
        }
        if (snapshot && !snapshot->Objects.empty() && copyMode != TRangeCopyMode::Formats) {
            // As the sheet clears a range, but the block's drawing objects stay until their copies are made.
            // Kept objects are copied from the snapshot's content.
            sheet.Cells().ClearRange(cleared);
            sheet.HLinks().ClearRange(cleared);
            DeleteCommentsInRange(sheet, cleared);
            if (sheet.XlsxKeptParts)
                if (auto kept = sheet.XlsxKeptParts->Cleared(cleared)) sheet.XlsxKeptParts = std::move(kept);
            static_cast<TDrawing*>(sheet.Drawing())->ClearRangeKeeping(cleared, [&](const TEscherRecord& shape) {
                return snapshot->Holds(shape);
            });
        } else {
            ClearBlock(sheet, cleared, copyMode);
        }
    }
    if (!from || copyMode == TRangeCopyMode::None) return;
    if (from == this && sourceSheet == FImpl->ActiveSheetIndex())
        CopyFeaturesInSheet(*this, FImpl->ActiveSheetIndex(), RangesZeroBased(Widened(range, insertMode)), destRow - 1,
                            destCol - 1, count, ShiftsRows(insertMode), copyMode);
    for (std::int32_t i = 0; i < count; ++i) {
        const bool down = ShiftsRows(insertMode);
        const std::int64_t row = destRow + (down ? i * height : 0);
        const std::int64_t col = destCol + (down ? 0 : i * width);
        if (row > MaxRowCount() || col > MaxColCount()) break;
        FImpl->CopyRangeFromWorkbook(*from, sourceSheet, Widened(range, insertMode), static_cast<std::int32_t>(row),
                                     static_cast<std::int32_t>(col), insertMode, copyMode, snapshot.get());
    }
    // The block's own objects in the cleared cells go now that their copies are made.
    if (snapshot && !snapshot->Objects.empty() && copyMode != TRangeCopyMode::Formats)
        static_cast<TDrawing*>(sheet.Drawing())->ClearRangeKeeping(cleared, [&](const TEscherRecord& shape) {
            return !snapshot->Holds(shape);
        });
}

void TXlsFile::TImpl::CopyRangeFromWorkbook(TXlsFile& source, std::int32_t sourceSheet, const TXlsCellRange& range,
                                            std::int32_t destRow, std::int32_t destCol, std::int32_t insertMode,
                                            std::int32_t copyMode, TRangeSnapshot* snapshot) {
    TSheet& dest = ActiveSheetOf(File);
    TSheet& from = TXlsFileInside::Workbook(source).Sheets().GetItem(sourceSheet - 1);
    // Formats are translated through the workbook objects the globals know.
    BoundGlobals();
    if (&TXlsFileInside::Workbook(source) != &Workbook()) source.FImpl->BoundGlobals();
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
        File.CopyColumnFormatsFrom(source, sourceSheet, range.Left, range.Right, destCol);

    const bool sameWorkbook = &TXlsFileInside::Workbook(source) == &Workbook();
    TSheetInfo info(FActiveSheetIndex - 1, sourceSheet - 1, FActiveSheetIndex - 1,
                    &TXlsFileInside::Workbook(source).Globals(), &Workbook().Globals(), &from, &dest, false);
    TCellList& sourceCells = snapshot ? snapshot->Cells : from.Cells();
    TCellList& destCells = dest.Cells();
    const std::int32_t rowOffset = destRow - range.Top;
    const std::int32_t colOffset = destCol - range.Left;
    const bool sameSheet = sameWorkbook && &from == &dest;
    const bool copyInSheet = sameSheet && (rowOffset != 0 || colOffset != 0);
    const TXlsCellRange block = RangesZeroBased(range);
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
                TCellList::CopyXF(&TXlsFileInside::Workbook(source).Globals(), &Workbook().Globals(), xf, xf);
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
            CopyOneCell(sourceCells, row, col, destCells, toRow, toCol, copyMode, info, block);
        }
    }

    // Merged ranges inside the range come along.
    const bool wholeSheet = wholeRows && wholeCols && !sameSheet;
    if (wholeSheet)
        dest.MergedCells().CopyFrom(from.MergedCells());
    else if (!sameSheet || copyInSheet)
        dest.MergedCells().MergeRange(snapshot ? snapshot->Merged : from.MergedCells(), RangesZeroBased(range),
                                      destRow - 1, destCol - 1);

    PutComments(File, snapshot ? snapshot->Comments : CollectComments(source, sourceSheet, range), rowOffset,
                colOffset);
    if (from.GetSheetType() != TSheetType::Worksheet || dest.GetSheetType() != TSheetType::Worksheet) return;
    const bool copyObjects = copyMode != TRangeCopyMode::OnlyFormulasAndNoObjects;
    if (copyObjects) {
        const bool copyFixed = copyMode == TRangeCopyMode::AllIncludingDontMoveAndSizeObjects;
        const auto* objects = dynamic_cast<const TDrawing*>(from.Drawing());
        if (objects && snapshot && !snapshot->Objects.empty()) {
            // Objects that moved since the snapshot are copied from where they stood then: one batch per
            // distance moved.
            const auto now = objects->AnchorCells(snapshot->Objects);
            std::map<std::pair<std::int32_t, std::int32_t>, std::vector<TEscherRecord*>> batches;
            for (std::size_t i = 0; i < snapshot->Objects.size(); ++i) {
                const auto& was = snapshot->ObjectCells[i];
                const bool known = was.first >= 0 && now[i].first >= 0;
                batches[known ? std::make_pair(now[i].first - was.first, now[i].second - was.second)
                              : std::make_pair(0, 0)]
                    .push_back(snapshot->Objects[i]);
            }
            TDrawing& into = EnsureSheetDrawing(dest, Workbook().Globals());
            for (const auto& [moved, batch] : batches)
                into.CopyObjectsFrom(copyFixed, rowOffset - moved.first, &info, RangesZeroBased(range), *objects,
                                     colOffset - moved.second, &batch);
        } else if (objects && !snapshot && objects->HasObjectsToCopy(copyFixed, RangesZeroBased(range))) {
            EnsureSheetDrawing(dest, Workbook().Globals())
                .CopyObjectsFrom(copyFixed, rowOffset, &info, RangesZeroBased(range), *objects, colOffset);
        }
        CopyXlsxKeptObjects(snapshot ? snapshot->Kept : from.XlsxKeptParts, dest, RangesZeroBased(range),
                            {{rowOffset, colOffset}}, copyFixed);
    }
    dest.HLinks().CopyObjectsFrom(snapshot ? snapshot->Links : from.HLinks(), RangesZeroBased(range), &info, rowOffset,
                                  colOffset);
    if (copyObjects && !dest.HasAutoFilter() && from.HasAutoFilter()) {
        const TXlsCellRange filter = from.GetAutoFilterRange(sourceSheet - 1);
        if (!filter.IsNull() && filter.Top + 1 >= range.Top && filter.Bottom + 1 <= range.Bottom &&
            filter.Left + 1 >= range.Left && filter.Right + 1 <= range.Right)
            File.SetAutoFilter(filter.Top + 1 + rowOffset, filter.Left + 1 + colOffset, filter.Right + 1 + colOffset);
    }
    if (wholeSheet) {
        dest.SetConditionalFormats(from.ConditionalFormats() ? from.ConditionalFormats()->CloneFor(&info) : nullptr);
        dest.DataValidations().Clear();
        dest.DataValidations().CopyFrom(from.DataValidations(), &info);
    }
}

void TXlsFile::CopyCellFromFile(TExcelFile& source, std::int32_t sourceSheet, std::int32_t sourceRow,
                                std::int32_t sourceCol, std::int32_t destSheet, std::int32_t destRow,
                                std::int32_t destCol, std::int32_t copyMode) {
    auto* from = dynamic_cast<TXlsFile*>(&source);
    if (!from) return;
    TCellList& destCells = FImpl->CheckedCells(destSheet, destRow, destCol);
    TCellList& sourceCells = from->FImpl->CheckedCells(sourceSheet, sourceRow, sourceCol);
    Recalculation().SetNeedsRecalc(true);
    // Formats are translated through the workbook objects the globals know.
    FImpl->BoundGlobals();
    if (&TXlsFileInside::Workbook(*from) != &FImpl->Workbook()) from->FImpl->BoundGlobals();
    TSheetInfo info(destSheet - 1, sourceSheet - 1, destSheet - 1, &TXlsFileInside::Workbook(*from).Globals(),
                    &FImpl->Workbook().Globals(), &TXlsFileInside::Workbook(*from).Sheets().GetItem(sourceSheet - 1),
                    &FImpl->Workbook().Sheets().GetItem(destSheet - 1), false);
    const TXlsCellRange block = TXlsCellRange::Create(sourceRow - 1, sourceCol - 1, sourceRow - 1, sourceCol - 1);
    CopyOneCell(sourceCells, sourceRow, sourceCol, destCells, destRow, destCol, copyMode, info, block);
}

void TXlsFile::DeleteRange(const TXlsCellRange& range, std::int32_t insertMode) {
    CheckActiveSheet();
    DeleteRangeOnSheets(FImpl->ActiveSheetIndex(), FImpl->ActiveSheetIndex(), range, insertMode, true);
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
        TSheet& s = FImpl->Workbook().Sheets().GetItem(sheet - 1);
        if (insertMode <= TDvrInsertMode::NoneRight) {
            if (clearAll)
                ClearBlock(s, RangesZeroBased(ordered), TRangeCopyMode::All);
            else
                s.ClearRangeValues(RangesZeroBased(ordered));
            continue;
        }
        const bool rows = ShiftsRows(insertMode);
        // The comments of the deleted cells go with their boxes, which may lie outside the cells.
        DeleteCommentsInRange(s, RangesZeroBased(Widened(ordered, insertMode)));
        DeleteRangeInModel(*this, sheet - 1, RangesZeroBased(Widened(ordered, insertMode)), rows ? 1 : 0, rows ? 0 : 1);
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
        Raise(TEngineError::RangeMovedOffSheet);
    r = Widened(r, insertMode);
    if (insertMode == TDvrInsertMode::ShiftRowsDown) destCol = 1;
    if (insertMode == TDvrInsertMode::ShiftColsRight) destRow = 1;
    // Each piece of the range where it stands when it moves, and where its top-left goes.
    struct TPiece {
        TXlsCellRange Was, Now;
        std::int32_t Row, Col;
    };
    std::vector<TPiece> pieces;
    const bool shifting = insertMode >= TDvrInsertMode::ShiftRowsDown;
    const bool down = ShiftsRows(insertMode);
    if (shifting) {
        if (r.HasRow(destRow) && r.HasCol(destCol)) Raise(TEngineError::InsertDestInsideRange);
        // Room opens at the destination. The cells it pushes on are those in its
        // columns from its row down (in its rows from its column right): the part
        // of the range among them moves with them, the rest stays.
        const std::int32_t across1 = down ? r.Left : r.Top, across2 = down ? r.Right : r.Bottom;
        const std::int32_t along1 = down ? r.Top : r.Left, along2 = down ? r.Bottom : r.Right;
        const std::int32_t pushed1 = down ? destCol : destRow;
        const std::int32_t pushed2 = pushed1 + (down ? r.ColCount() : r.RowCount()) - 1;
        const std::int32_t from = down ? destRow : destCol;
        const std::int32_t by = down ? r.RowCount() : r.ColCount();
        auto add = [&](std::int32_t a1, std::int32_t a2, std::int32_t l1, std::int32_t l2, bool pushed) {
            if (a1 > a2 || l1 > l2) return;
            const TXlsCellRange original =
                down ? TXlsCellRange::Create(l1, a1, l2, a2) : TXlsCellRange::Create(a1, l1, a2, l2);
            const std::int32_t shift = pushed ? by : 0;
            const TXlsCellRange now = down ? original.OffsetTo(original.Top + shift, original.Left)
                                           : original.OffsetTo(original.Top, original.Left + shift);
            pieces.push_back({original, now, destRow + original.Top - r.Top, destCol + original.Left - r.Left});
        };
        add(across1, std::min(across2, pushed1 - 1), along1, along2, false);
        add(std::max(across1, pushed2 + 1), across2, along1, along2, false);
        const std::int32_t in1 = std::max(across1, pushed1), in2 = std::min(across2, pushed2);
        add(in1, in2, along1, std::min(along2, from - 1), false);
        add(in1, in2, std::max(along1, from), along2, true);
    } else {
        pieces.push_back({r, r, destRow, destCol});
    }
    TSheetList& sheets = FImpl->Workbook().Sheets();
    const std::int32_t edited = FImpl->ActiveSheetIndex() - 1;
    // Cells that travel in pieces leave the range one block all the same: its references, names and
    // merged ranges go from where the range stood to where it lands in one step, before the pieces move.
    const bool split = pieces.size() > 1;
    std::vector<TXlsCellRange> merged;
    std::optional<TObjectsAcrossPieces> across;
    if (split) {
        merged = TakeMergedInside(sheet, RangesZeroBased(r));
        std::vector<TXlsCellRange> was;
        for (const TPiece& piece : pieces)
            was.push_back(RangesZeroBased(piece.Was));
        across.emplace(sheet, RangesZeroBased(r), was);
        if (ISheetTables* tables = sheet.Tables()) tables->SetAsideInside(RangesZeroBased(r));
    }
    if (shifting) {
        std::optional<TWholeRangeMove> whole;
        if (split) whole.emplace(edited, RangesZeroBased(r), destRow - 1, destCol - 1, moveOption);
        InsertAndCopyRange(r, destRow, destCol, 1, insertMode, TRangeCopyMode::None, nullptr, 0, false);
    }
    std::optional<TRefsStayPut> stayPut;
    if (split) stayPut.emplace();
    const TArrangeSheetInfo names = NameArrangeInfo(FImpl->Workbook(), edited);
    for (const TPiece& piece : pieces) {
        if (moveOption)
            for (std::int32_t s = 0; s < sheets.Count(); ++s) {
                if (s == edited) continue;
                const TSheetInfo info = EditInfo(FImpl->Workbook(), edited, s, false);
                sheets.GetItem(s).AdjustRefsForMove(RangesZeroBased(piece.Now), piece.Row - 1, piece.Col - 1, &info);
            }
        const TSheetInfo info = EditInfo(FImpl->Workbook(), edited, edited, false);
        sheet.MoveRange(RangesZeroBased(piece.Now), piece.Row - 1, piece.Col - 1, &info, true);
        ArrangeNames([&](TParsedTokenList& tokens) {
            TTokenManipulator::ArrangeMoveRange(tokens, RangesZeroBased(piece.Now), 0, 0, piece.Row - 1, piece.Col - 1,
                                                names);
        });
    }
    stayPut.reset();
    if (across) {
        const TSheetInfo info = EditInfo(FImpl->Workbook(), edited, edited, false);
        across->Land(destRow - r.Top, destCol - r.Left, &info);
        if (ISheetTables* tables = sheet.Tables()) tables->PutBackMoved(destRow - r.Top, destCol - r.Left);
    }
    for (const TXlsCellRange& m : merged)
        sheet.MergeCells(m.Top + destRow - r.Top, m.Left + destCol - r.Left, m.Bottom + destRow - r.Top,
                         m.Right + destCol - r.Left, false);
    if (!shifting) return;
    // The places the pieces left close up again, the farthest first so that
    // closing one does not move another. Closing up shifts what lies beyond a
    // place along its rows (columns): a place beyond which only part of the moved
    // block lies stays empty instead, or the block would be torn apart.
    std::sort(pieces.begin(), pieces.end(),
              [&](const TPiece& a, const TPiece& b) { return down ? a.Now.Top > b.Now.Top : a.Now.Left > b.Now.Left; });
    TXlsCellRange block =
        TXlsCellRange::Create(destRow, destCol, destRow + r.RowCount() - 1, destCol + r.ColCount() - 1);
    for (const TPiece& piece : pieces) {
        const std::int32_t pieceFirst = down ? piece.Now.Left : piece.Now.Top;
        const std::int32_t pieceLast = down ? piece.Now.Right : piece.Now.Bottom;
        const std::int32_t blockFirst = down ? block.Left : block.Top;
        const std::int32_t blockLast = down ? block.Right : block.Bottom;
        const bool beyond = down ? block.Top > piece.Now.Bottom : block.Left > piece.Now.Right;
        const bool crosses = pieceFirst <= blockLast && blockFirst <= pieceLast;
        const bool whole = pieceFirst <= blockFirst && blockLast <= pieceLast;
        if (beyond && crosses && !whole) continue;
        DeleteRangeInModel(*this, edited, RangesZeroBased(piece.Now), down ? 1 : 0, down ? 0 : 1);
        if (beyond && whole)
            block = down ? block.OffsetTo(block.Top - piece.Now.RowCount(), block.Left)
                         : block.OffsetTo(block.Top, block.Left - piece.Now.ColCount());
    }
}

} // namespace sorvelin::engine
