// Rows, columns and merged ranges of the workbook object: sizes and their
// units, hidden states, options and formats, the cells stored in a row, and
// outline levels with collapsing and expanding.
#include <algorithm>

#include "engine/api/XlsFileUpkeep.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SheetGlobals.h"

namespace sorvelin::engine {

namespace {

// Column 1 is passed as a valid placeholder, so only the row can fail the shared check.
void CheckRow(std::int32_t row) {
    TExcelFile::CheckRowAndCol(row, 1);
}

// The mirror of CheckRow: row 1 fills the other argument, so only the column decides.
void CheckCol(std::int32_t col) {
    TExcelFile::CheckRowAndCol(1, col);
}

// Corners in order, 0-based.
TXlsCellRange OrderedZeroBased(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) {
    // Sorting and shifting happen together: corners (5,3) and (2,7) become top 1, left 2, bottom
    // 4, right 6. The callers validate both corners beforehand, because no range check is made
    // here.
    return TXlsCellRange::Create(std::min(r1, r2) - 1, std::min(c1, c2) - 1, std::max(r1, r2) - 1,
                                 std::max(c1, c2) - 1);
}

// The inverse shift of OrderedZeroBased, for ranges handed back to callers that count from 1.
TXlsCellRange OneBased(const TXlsCellRange& r) {
    return TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1);
}

// One axis of an outline (rows or columns), 0-based, so that collapsing and
// expanding are written once.
class TOutlineAxis {
public:
    virtual ~TOutlineAxis() = default;
    // One past the last row or column in use.
    virtual std::int32_t Count() const = 0;
    // Level 0 means outside any group. Implementations must also answer for an index just past the
    // end, because IsNode reads i + 1 without a bounds check.
    virtual std::int32_t Level(std::int32_t i) const = 0;
    virtual bool Hidden(std::int32_t i) const = 0;
    virtual void SetHidden(std::int32_t i, bool value) = 0;
    virtual bool Collapsed(std::int32_t i) const = 0;
    virtual void SetCollapsed(std::int32_t i, bool value) = 0;
    // Summary rows below detail (columns right of it): the details come before the node.
    virtual bool SummaryAfter() const = 0;
    // A record for the row; columns of level 0 never need one.
    virtual void Ensure(std::int32_t) {}

    // The direction from a node towards its details: -1 when the summary follows them, 1 when it
    // precedes them. Subtracting it from a detail index leads back towards the node.
    std::int32_t DetailStep() const { return SummaryAfter() ? -1 : 1; }

    // A node is the summary line next to a deeper group, on the side SummaryAfter selects. With
    // levels 0,0,1,1,0 at indexes 0 to 4, index 4 is the node when summaries come after the
    // detail, and index 1 when they come before.
    bool IsNode(std::int32_t i) const {
        if (SummaryAfter()) return i >= 2 && Level(i) < Level(i - 1);
        return i >= 1 && Level(i) < Level(i + 1);
    }

    // Rows of the level and deeper hide; a node shown just above the level is collapsed.
    void ShowLevel(std::int32_t i, std::int32_t level, std::int32_t nodeMode) {
        const bool node = IsNode(i);
        // The record has to exist before the setters below run, since the row versions of
        // SetHidden and SetCollapsed do nothing without one. This happens for level 0 rows too, as
        // the level is tested only afterwards.
        Ensure(i);
        const std::int32_t own = Level(i);
        if (own == 0) return;
        if (own >= level) {
            // For nodes that get hidden, nodeMode 1 marks them collapsed and 2 marks them
            // expanded. Any other value keeps their flag, which is how CollapseNode preserves the
            // state of nested groups.
            SetHidden(i, true);
            if (node && nodeMode == 1) SetCollapsed(i, true);
            if (node && nodeMode == 2) SetCollapsed(i, false);
            return;
        }
        SetHidden(i, false);
        // Also clears the flag on everything that is not a node directly above the cut. With level
        // 2, a level 1 node is flagged because its level 2 details are hidden, while a plain level
        // 1 row loses the flag.
        SetCollapsed(i, node && own == level - 1);
    }

    void CollapseRange(std::int32_t level, std::int32_t nodeMode, std::int32_t first, std::int32_t last) {
        // Outline levels run from 0 to 7, so the useful cuts are 1, which hides every grouped line
        // in the range, and 8, which hides none.
        level = std::clamp(level, 1, 8);
        // Lines past the last one in use are skipped, so a range reaching to the sheet limit
        // creates no extra records. With nothing in use, last becomes -1 and the loop does not
        // run.
        last = std::min(last, Count() - 1);
        for (std::int32_t i = first; i <= last; ++i)
            ShowLevel(i, level, nodeMode);
    }

    // Decided by what is actually hidden, not by the collapsed flag: one visible line deeper than
    // the node makes the answer false. The walk ends at the first line whose level is not deeper
    // than the node's, or at the edge of the used area. Something that is not a node is reported
    // as not collapsed.
    bool IsNodeCollapsed(std::int32_t node) const {
        if (!IsNode(node)) return false;
        const std::int32_t level = Level(node);
        for (std::int32_t i = node + DetailStep(); InUse(i) && Level(i) > level; i += DetailStep())
            if (!Hidden(i)) return false;
        return true;
    }

    // Changes one group only, and does nothing when the index is not a node. Expanding follows the
    // collapsed flags of nested nodes, and collapsing leaves those flags alone, so a collapse
    // followed by an expand brings back the same nested view.
    void CollapseNode(std::int32_t node, bool collapse) {
        if (!IsNode(node)) return;
        const std::int32_t level = Level(node);
        if (!collapse) {
            // The flag must be cleared before ExpandFrom runs. If the detail next to the node is
            // two levels deeper, ExpandFrom treats this same node as the nested one and reads its
            // flag; a flag still set would keep those lines hidden.
            SetCollapsed(node, false);
            SetHidden(node, false);
            ExpandFrom(node + DetailStep(), level, true);
            return;
        }
        // The cut is level + 1, so a level 1 node is handled with cut 2: it stays visible and is
        // marked collapsed, while the loop below hides its details of level 2 and deeper. Mode 0
        // keeps the flags of nested nodes.
        ShowLevel(node, level + 1, 0);
        for (std::int32_t i = node + DetailStep(); InUse(i) && Level(i) > level; i += DetailStep())
            ShowLevel(i, level + 1, 0);
    }

private:
    // Stops the walks at both ends, since DetailStep can lead below index 0 as well as past the
    // last used line.
    bool InUse(std::int32_t i) const { return i >= 0 && i < Count(); }

    // Shows the group below a node of the level (when show is set); a nested group
    // opens only when its own node is not collapsed. Returns where the group ends.
    std::int32_t ExpandFrom(std::int32_t i, std::int32_t level, bool show) {
        // Take levels 0,1,2,2,1,0 with summaries after the detail and node 5 expanded. Index 4 is
        // shown; index 3 is deeper, so node 4 is asked. If 4 is collapsed, 3 and 2 are passed over
        // unchanged, and the walk resumes at index 1, which is shown.
        while (InUse(i)) {
            const std::int32_t own = Level(i);
            if (own <= level) break;
            if (own == level + 1) {
                if (show) SetHidden(i, false);
                i += DetailStep();
                continue;
            }
            // The line visited just before the deeper one, which is the nested group's node
            // because the walk goes from nodes to details.
            const std::int32_t nestedNode = i - DetailStep();
            // The call is made even when nothing is to be shown, because its return value is what
            // carries the walk past the nested group. The level rises by one on each call, so a
            // jump of several levels is worked through step by step.
            i = ExpandFrom(i, level + 1, show && !Collapsed(nestedNode));
        }
        return i;
    }
};

// Keeps the outline state of rows in their row records. It holds references into the sheet, so it
// must not outlive it; the methods below create one as a temporary for a single call.
class TRowOutline : public TOutlineAxis {
public:
    explicit TRowOutline(TSheet& sheet) : FSheet(sheet), FCells(sheet.Cells()) {}
    std::int32_t Count() const override { return FCells.GetCount(); }
    std::int32_t Level(std::int32_t i) const override { return FSheet.GetRowOutlineLevel(i); }
    bool Hidden(std::int32_t i) const override { return FSheet.GetRowHidden(i); }
    void SetHidden(std::int32_t i, bool value) override {
        // A row without a record is passed over silently, which is why ShowLevel calls Ensure
        // first.
        if (TRowRecord* rr = FCells.GetRowRecord(i)) rr->SetHidden(value);
    }
    bool Collapsed(std::int32_t i) const override {
        const TRowRecord* rr = FCells.GetRowRecord(i);
        return rr && rr->IsCollapsed();
    }
    void SetCollapsed(std::int32_t i, bool value) override {
        if (TRowRecord* rr = FCells.GetRowRecord(i)) rr->SetCollapsed(value);
    }
    bool SummaryAfter() const override { return FSheet.SheetGlobals().SheetOptions.RowSumsBelow; }
    void Ensure(std::int32_t i) override { FCells.EnsureRowRecord(i); }

private:
    TSheet& FSheet;
    TCellList& FCells;
};

// Keeps the outline state of columns in the option bits of column runs. Ensure is not overridden,
// so a column that belongs to no run stays without one and ignores the setters.
class TColOutline : public TOutlineAxis {
public:
    explicit TColOutline(TSheet& sheet) : FSheet(sheet), FColumns(sheet.Columns()) {}
    // The empty list is handled separately, so the last column is asked for only when there is a
    // run.
    std::int32_t Count() const override { return FColumns.GetCount() == 0 ? 0 : FColumns.GetLastColumn() + 1; }
    std::int32_t Level(std::int32_t i) const override {
        // The level sits in the options from bit 8 upwards: level 2 is stored as 0x200, and the
        // shift turns it back into 2.
        return (FColumns.GetColOptions(i) & TColOptions::OutlineMask) >> 8;
    }
    bool Hidden(std::int32_t i) const override { return (FColumns.GetColOptions(i) & TColOptions::Hidden) != 0; }
    void SetHidden(std::int32_t i, bool value) override { SetBit(i, TColOptions::Hidden, value); }
    bool Collapsed(std::int32_t i) const override { return (FColumns.GetColOptions(i) & TColOptions::Collapsed) != 0; }
    void SetCollapsed(std::int32_t i, bool value) override { SetBit(i, TColOptions::Collapsed, value); }
    bool SummaryAfter() const override { return FSheet.SheetGlobals().SheetOptions.ColSumsRight; }

private:
    void SetBit(std::int32_t i, std::int32_t bit, bool value) {
        // A run can span several columns, so its options are only read here. The change goes
        // through SetColOptions for column i alone, instead of being written to the run and
        // reaching its neighbours.
        TColInfo* run = FColumns.FindRun(i);
        if (!run) return;
        const std::int32_t options = value ? run->Options | bit : run->Options & ~bit;
        // Skips the call when the bit already has the wanted value.
        if (options != run->Options) FColumns.SetColOptions(i, options);
    }

    TSheet& FSheet;
    TColInfoList& FColumns;
};

} // namespace

// ---- merged cells ----

TXlsCellRange TXlsFile::GetCellMergedBounds(std::int32_t row, std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(row, col);
    return OneBased(sheet.CellMergedBounds(row - 1, col - 1));
}

// Any two opposite corners will do. Both are checked as given, then put in order, so merging from
// bottom right to top left gives the same range.
void TXlsFile::MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(firstRow, firstCol);
    CheckRowAndCol(lastRow, lastCol);
    const TXlsCellRange r = OrderedZeroBased(firstRow, firstCol, lastRow, lastCol);
    sheet.MergeCells(r.Top, r.Left, r.Bottom, r.Right, true);
}

void TXlsFile::UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(firstRow, firstCol);
    CheckRowAndCol(lastRow, lastCol);
    const TXlsCellRange r = OrderedZeroBased(firstRow, firstCol, lastRow, lastCol);
    sheet.UnmergeCells(r.Top, r.Left, r.Bottom, r.Right);
}

void TXlsFile::UnmergeAllInRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                 std::int32_t lastCol, bool onlyInside) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(firstRow, firstCol);
    CheckRowAndCol(lastRow, lastCol);
    const TXlsCellRange r = OrderedZeroBased(firstRow, firstCol, lastRow, lastCol);
    sheet.UnmergeAllInRange(r.Top, r.Left, r.Bottom, r.Right, onlyInside);
}

TXlsCellRange TXlsFile::GetMergedCell(std::int32_t index) {
    TMergedCellList& merged = ActiveSheetOf(*this).MergedCells();
    // The index counts from 1, so a sheet without merged ranges has no index that passes.
    CheckRange(index, 1, merged.GetCount(), TArgumentId::CellMergedIndex);
    return merged.GetMergedCell(index - 1);
}

TXlsCellRange TXlsFile::NextMergedCell(std::int32_t& position) {
    return ActiveSheetOf(*this).MergedCells().GetNextMergedCell(position);
}

// ---- counts and the cells of a row ----

std::int32_t TXlsFile::GetRowCountOnSheet(std::int32_t sheet) {
    // The cell list counts one past its last 0-based row, which is the same number as the last
    // used row counted from 1.
    return FImpl->Workbook().Sheets().GetItem(sheet - 1).Cells().GetCount();
}

std::int32_t TXlsFile::GetColCountOnSheet(std::int32_t sheet, bool includeFormatted) {
    const TSheet& s = FImpl->Workbook().Sheets().GetItem(sheet - 1);
    const std::int32_t cells = s.Cells().GetColCount();
    // Columns can carry formatting beyond the last cell. With cells up to column 4 and column
    // formatting up to column 9, the result is 9 with includeFormatted and 4 without.
    return includeFormatted ? std::max(cells, s.Columns().GetColCount()) : cells;
}

bool TXlsFile::IsEmptyRow(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // Emptiness means having no row record, so a row that has one, for instance because of its
    // height or format, is not empty even if it holds no cells.
    return !sheet.Cells().HasRowRecord(row - 1);
}

bool TXlsFile::IsNotFormattedCol(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return !sheet.Columns().HasColInfo(col - 1);
}

std::int32_t TXlsFile::ColCountInRow(std::int32_t row) {
    return ColCountInRowOnSheet(FImpl->ActiveSheetIndex(), row);
}

std::int32_t TXlsFile::ColCountInRowOnSheet(std::int32_t sheet, std::int32_t row) {
    CheckSheetIndex(sheet);
    CheckRow(row);
    return FImpl->Workbook().Sheets().GetItem(sheet - 1).Cells().GetRowCellCount(row - 1);
}

std::int32_t TXlsFile::ColFromIndex(std::int32_t row, std::int32_t index) {
    return ColFromIndexOnSheet(FImpl->ActiveSheetIndex(), row, index);
}

std::int32_t TXlsFile::ColFromIndexOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t index) {
    CheckSheetIndex(sheet);
    CheckRow(row);
    const TCellList& cells = FImpl->Workbook().Sheets().GetItem(sheet - 1).Cells();
    const TCellAndRowRecordList* rowList = cells.GetRowList(row - 1);
    // 0 can serve as "no such cell" because real columns start at 1. With cells in columns 2, 5
    // and 9, index 2 gives 5, while indexes 0 and 4 give 0.
    if (!rowList || !rowList->GetRowRecord() || index < 1 || index > rowList->Count()) return 0;
    return rowList->GetCell(index - 1).GetCol() + 1;
}

std::int32_t TXlsFile::ColToIndex(std::int32_t row, std::int32_t col) {
    return ColToIndexOnSheet(FImpl->ActiveSheetIndex(), row, col);
}

std::int32_t TXlsFile::ColToIndexOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    CheckSheetIndex(sheet);
    CheckRowAndCol(row, col);
    const TCellList& cells = FImpl->Workbook().Sheets().GetItem(sheet - 1).Cells();
    const TCellAndRowRecordList* rowList = cells.GetRowList(row - 1);
    if (!rowList || !rowList->GetRowRecord()) return 0;
    std::int32_t index = 0;
    // The result of Find is ignored: for a missing column, index is the place where the cell would
    // go. With cells in columns 2, 5 and 9, column 5 gives 2, column 6 gives 3 and column 12 gives
    // 4. The returned index therefore does not prove that the cell exists.
    rowList->Find(col - 1, index);
    return index + 1;
}

// ---- formats ----

void TXlsFile::SetRowXF(std::int32_t row, std::int32_t xf, bool resetCells) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    sheet.SetRowXF(row - 1, xf, resetCells);
}

void TXlsFile::SetRowFormat(std::int32_t row, const TDvrApplyFormat& apply, const TDvrFormat& format, bool resetCells) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // A negative XF means the row has no format of its own; format 0 is then the base to build on.
    TDvrFormat rowFormat = GetFormat(std::max(sheet.GetRowXF(row - 1), 0));
    TDvrApplyFormat::ApplyTo(apply, rowFormat, format);
    // resetCells is passed as false on purpose. Passing it on would give the cells the row's
    // complete format, whereas the loop below changes only the parts selected by apply and keeps
    // the rest of each cell's own format.
    sheet.SetRowXF(row - 1, AddFormat(rowFormat), false);
    if (!resetCells) return;
    TCellAndRowRecordList* cells = sheet.Cells().GetRowList(row - 1);
    for (std::int32_t i = 0; cells && i < cells->Count(); ++i) {
        TDvrFormat cellFormat = GetFormat(cells->GetCell(i).GetXF());
        TDvrApplyFormat::ApplyTo(apply, cellFormat, format);
        cells->SetXFAt(i, AddFormat(cellFormat));
    }
}

void TXlsFile::SetColXF(std::int32_t col, std::int32_t xf, bool resetCells) {
    SetColXFRange(col, col, xf, resetCells);
}

void TXlsFile::SetColXFRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool resetCells) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(lastCol);
    sheet.Columns().SetColFormat(firstCol - 1, lastCol - 1, xf);
    if (!resetCells) return;
    // The column run receives xf as given, but a cell needs a real format index, so a negative
    // value becomes 0 for cells.
    const std::int32_t cellXF = std::max(xf, 0);
    TCellList& cells = sheet.Cells();
    for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
        TCellAndRowRecordList* rowList = cells.GetRowList(row);
        if (!rowList) continue;
        std::int32_t index = 0;
        // Find places index at the first stored cell at or after firstCol, whether or not that
        // column has one. For columns 2 to 4 and cells in 1, 3 and 6, the loop starts at the cell
        // in column 3 and stops at the one in 6.
        rowList->Find(firstCol - 1, index);
        for (; index < rowList->Count() && rowList->GetCell(index).GetCol() <= lastCol - 1; ++index)
            rowList->SetXFAt(index, cellXF);
    }
}

void TXlsFile::SetColFormat(std::int32_t col, const TDvrApplyFormat& apply, const TDvrFormat& format, bool resetCells) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    TDvrFormat colFormat = GetFormat(sheet.Columns().GetColXF(col - 1));
    TDvrApplyFormat::ApplyTo(apply, colFormat, format);
    sheet.Columns().SetColFormat(col - 1, col - 1, AddFormat(colFormat));
    if (!resetCells) return;
    TCellList& cells = sheet.Cells();
    for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
        TCellAndRowRecordList* rowList = cells.GetRowList(row);
        std::int32_t index = 0;
        // Rows without a cell in this column are skipped; no cells are created just to carry the
        // format.
        if (!rowList || !rowList->Find(col - 1, index)) continue;
        TDvrFormat cellFormat = GetFormat(rowList->GetCell(index).GetXF());
        TDvrApplyFormat::ApplyTo(apply, cellFormat, format);
        rowList->SetXFAt(index, AddFormat(cellFormat));
    }
}

// ---- options ----

std::int32_t TXlsFile::GetRowOptions(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    return sheet.GetRowOptions(row - 1);
}

void TXlsFile::SetRowOptions(std::int32_t row, std::int32_t options) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // Only the low byte is accepted from callers: 0x1A7 is stored as 0xA7.
    sheet.SetRowOptions(row - 1, options & 0xFF);
}

std::int32_t TXlsFile::GetColOptions(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return sheet.Columns().GetColOptions(col - 1);
}

void TXlsFile::SetColOptions(std::int32_t col, std::int32_t options) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    // The same value holds the hidden and collapsed bits and the outline level, so a caller that
    // wants to change one flag should start from GetColOptions and keep the other bits.
    sheet.Columns().SetColOptions(col - 1, options);
}

// ---- heights ----

std::int32_t TXlsFile::GetRowHeight(std::int32_t row) {
    return GetRowHeightOnSheet(FImpl->ActiveSheetIndex(), row, false);
}

std::int32_t TXlsFile::GetRowHeightOnSheet(std::int32_t sheet, std::int32_t row, bool hiddenIsZero) {
    TSheet& s = SheetOf(*this, sheet);
    CheckRow(row);
    return s.GetRowHeight(row - 1, hiddenIsZero);
}

// Run this after the new size or hidden state is stored, since the drawing recalculates from the
// sheet. The cast gives null when the sheet has no drawing or one of another type, and then
// nothing happens.
void RefreshObjectAnchors(TSheet& sheet) {
    if (auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing())) drawing->RestoreObjectCoords(&sheet);
}

void TXlsFile::SetRowHeight(std::int32_t row, std::int32_t height) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // Heights outside the limits are adjusted instead of rejected: a negative one becomes 0 and a
    // too large one becomes MaxRowHeight.
    sheet.SetRowHeight(row - 1, std::clamp(height, 0, MaxRowHeight));
    RefreshObjectAnchors(sheet);
}

std::int32_t TXlsFile::GetSheetDefaultRowHeight(bool fromFont) {
    TSheet& sheet = ActiveSheetOf(*this);
    return sheet.SheetGlobals().GetDefaultRowHeight(FImpl->BoundGlobals().GetDefaultFont(), fromFont);
}

bool TXlsFile::GetRowHiddenOnSheet(std::int32_t sheet, std::int32_t row) {
    TSheet& s = SheetOf(*this, sheet);
    CheckRow(row);
    return s.GetRowHidden(row - 1);
}

void TXlsFile::SetRowHidden(std::int32_t row, bool hidden) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    sheet.SetRowHidden(row - 1, hidden);
    RefreshObjectAnchors(sheet);
}

bool TXlsFile::GetAutoRowHeight(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    return sheet.Cells().IsAutoRowHeight(row - 1);
}

void TXlsFile::SetAutoRowHeight(std::int32_t row, bool automatic) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    sheet.Cells().SetAutoRowHeight(row - 1, automatic);
}

// ---- widths ----

std::int32_t TXlsFile::GetColWidth(std::int32_t col) {
    return GetColWidthOnSheet(FImpl->ActiveSheetIndex(), col, false);
}

std::int32_t TXlsFile::GetColWidthHiddenIsZero(std::int32_t col, bool hiddenIsZero) {
    return GetColWidthOnSheet(FImpl->ActiveSheetIndex(), col, hiddenIsZero);
}

std::int32_t TXlsFile::GetColWidthOnSheet(std::int32_t sheet, std::int32_t col, bool hiddenIsZero) {
    TSheet& s = SheetOf(*this, sheet);
    CheckCol(col);
    const TColInfoList& columns = s.Columns();
    if (const TColInfo* run = columns.FindRun(col - 1)) {
        if (hiddenIsZero && run->IsHidden()) return 0;
        // A hidden run with width 0 has no usable width of its own, so the default is reported
        // below. A visible run with width 0 does report 0.
        if (run->Width != 0 || !run->IsHidden()) return run->Width;
    }
    return columns.GetDefaultColWidth();
}

void TXlsFile::SetColWidth(std::int32_t col, std::int32_t width) {
    SetColWidthRange(col, col, width);
}

void TXlsFile::SetColWidthRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(lastCol);
    // The shortcut applies to a single column only, because a range may cover several runs with
    // different widths. A column without a run goes on to SetColWidth even if the width equals the
    // default.
    const TColInfo* run = firstCol == lastCol ? sheet.Columns().FindRun(firstCol - 1) : nullptr;
    if (run && run->Width == width) return;
    sheet.Columns().SetColWidth(firstCol - 1, lastCol - 1, width);
    RefreshObjectAnchors(sheet);
}

// Does the bare width change: the column is not checked and object anchors are not restored, so
// col must already be valid.
void TXlsFile::SetColWidthRaw(std::int32_t col, std::int32_t width) {
    TColInfoList& columns = FImpl->Workbook().Sheets().GetItem(FImpl->ActiveSheetIndex() - 1).Columns();
    const TColInfo* run = columns.FindRun(col - 1);
    if (run && run->Width == width) return;
    columns.SetColWidth(col - 1, col - 1, width);
}

bool TXlsFile::GetColHidden(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return (sheet.Columns().GetColOptions(col - 1) & TColOptions::Hidden) != 0;
}

void TXlsFile::SetColHidden(std::int32_t col, bool hidden) {
    SetColHiddenRange(col, col, hidden);
}

void TXlsFile::SetColHiddenRange(std::int32_t firstCol, std::int32_t lastCol, bool hidden) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(lastCol);
    sheet.Columns().SetColHidden(firstCol - 1, lastCol - 1, hidden);
    RefreshObjectAnchors(sheet);
}

std::vector<TColumnBlock> TXlsFile::GetColumnBlocks(std::int32_t sheet, std::int32_t firstCol, std::int32_t lastCol) {
    TSheet& s = SheetOf(*this, sheet);
    CheckCol(firstCol);
    CheckCol(lastCol);
    std::vector<TColumnBlock> blocks;
    s.Columns().GetColumnBlocks(firstCol - 1, lastCol - 1, blocks);
    return blocks;
}

void TXlsFile::CopyColumnFormatsFrom(TXlsFile& source, std::int32_t sourceSheet, std::int32_t firstCol,
                                     std::int32_t lastCol, std::int32_t destFirstCol) {
    TSheet& dest = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(destFirstCol);
    lastCol = std::min(lastCol, MaxColCount());
    if (lastCol < firstCol) return;
    // The source blocks are read, and the new runs built, before the destination is cleared.
    // Source and destination may be the same sheet with overlapping columns, and clearing first
    // would lose the data to copy.
    const std::vector<TColumnBlock> blocks = source.GetColumnBlocks(sourceSheet, firstCol, lastCol);
    // Format indexes have meaning only within their own workbook. Between two workbooks each
    // format is therefore read from the source and added here to get a local index.
    const bool otherWorkbook = &TXlsFileInside::Workbook(source) != &FImpl->Workbook();
    const std::int32_t sourceDefault =
        TXlsFileInside::Workbook(source).Sheets().GetItem(sourceSheet - 1).Columns().GetDefaultColWidth();
    TColInfoList& columns = dest.Columns();
    const std::int32_t destDefault = columns.GetDefaultColWidth();
    const std::int32_t offset = destFirstCol - firstCol;
    const std::int32_t destEnd = std::min(lastCol + offset, MaxColCount()); // 1-based, inclusive
    std::vector<std::unique_ptr<TColInfo>> runs;
    for (const TColumnBlock& b : blocks) {
        // Blocks are cut to the requested columns, then moved. Copying columns 3 to 6 to column 10
        // gives offset 7 and destEnd 13; a block covering 5 to 9 becomes 12 to 13, stored as 11 to
        // 12 counting from 0.
        const std::int32_t first = std::max(b.FirstCol, firstCol) + offset;
        const std::int32_t last = std::min(std::min(b.LastCol, lastCol) + offset, destEnd);
        // A block pushed completely past the right edge of the sheet has nothing left to copy.
        if (last < first) continue;
        const std::int32_t xf = otherWorkbook ? AddFormat(source.GetFormat(b.XF)) : b.XF;
        std::int32_t options = b.Options;
        // The flag is left as it was only if the width equals both defaults. A width equal to the
        // source default alone must be marked, because the destination sheet's default is
        // different.
        if (!(b.Width == sourceDefault && b.Width == destDefault)) options |= TColOptions::CustomWidth;
        runs.push_back(std::make_unique<TColInfo>(first - 1, last - 1, b.Width, xf, options, true));
    }
    // The destination span is cleared first, so gaps between the source blocks stay empty.
    columns.ClearColumns(destFirstCol - 1, destEnd - 1);
    for (auto& run : runs)
        columns.AddRun(std::move(run));
}

// ---- outline ----

std::int32_t TXlsFile::GetRowOutlineLevel(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    return sheet.GetRowOutlineLevel(row - 1);
}

void TXlsFile::SetRowOutlineLevel(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(firstRow);
    CheckRow(lastRow);
    // Level 0 takes rows out of the outline. If firstRow is greater than lastRow, the loop below
    // changes nothing.
    CheckRange(level, 0, 7, TArgumentId::OutlineLevel);
    for (std::int32_t row = firstRow; row <= lastRow; ++row)
        sheet.SetRowOutlineLevel(row - 1, level);
}

std::int32_t TXlsFile::GetColOutlineLevel(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return (sheet.Columns().GetColOptions(col - 1) & TColOptions::OutlineMask) >> 8;
}

void TXlsFile::SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(lastCol);
    CheckRange(level, 0, 7, TArgumentId::OutlineLevel);
    // A reversed range ends here, before GutsChanged and the column list are touched.
    if (lastCol < firstCol) return;
    sheet.SheetGlobals().GutsChanged();
    sheet.Columns().SetColOutlineLevel(firstCol - 1, lastCol - 1, level);
}

void TXlsFile::CollapseOutlineRows(std::int32_t level, std::int32_t nodeMode, std::int32_t firstRow,
                                   std::int32_t lastRow) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(firstRow);
    CheckRow(lastRow);
    // Both bounds must be valid row numbers, but CollapseRange then cuts the end to the rows in
    // use, so a range entirely below them has no effect.
    TRowOutline(sheet).CollapseRange(level, nodeMode, firstRow - 1, lastRow - 1);
}

void TXlsFile::CollapseOutlineCols(std::int32_t level, std::int32_t nodeMode, std::int32_t firstCol,
                                   std::int32_t lastCol) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(firstCol);
    CheckCol(lastCol);
    TColOutline(sheet).CollapseRange(level, nodeMode, firstCol - 1, lastCol - 1);
}

bool TXlsFile::IsOutlineNodeRow(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // The answer depends on the sheet's RowSumsBelow option: the same levels give different nodes
    // when it changes.
    return TRowOutline(sheet).IsNode(row - 1);
}

bool TXlsFile::IsOutlineNodeCol(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return TColOutline(sheet).IsNode(col - 1);
}

bool TXlsFile::IsOutlineNodeRowCollapsed(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    return TRowOutline(sheet).IsNodeCollapsed(row - 1);
}

bool TXlsFile::IsOutlineNodeColCollapsed(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    return TColOutline(sheet).IsNodeCollapsed(col - 1);
}

void TXlsFile::CollapseRowNode(std::int32_t row, bool collapse) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRow(row);
    // A row that is not a node is left alone without an error; callers that need to know can ask
    // IsOutlineNodeRow first.
    TRowOutline(sheet).CollapseNode(row - 1, collapse);
}

void TXlsFile::CollapseColNode(std::int32_t col, bool collapse) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckCol(col);
    TColOutline(sheet).CollapseNode(col - 1, collapse);
}

} // namespace sorvelin::engine
