/*
 * Sizes rows and columns in two passes. The first asks the measurer about each cell in the chosen
 * area, takes the largest answer per row or column and stores it after the factor, added size and
 * limits. The second, skipped when MergedMode is 0, takes the blocks the measurer gathered
 * meanwhile and adds the size they still lack. It has to come second, because both the block list
 * and the sizes it compares against result from the first pass. In flagged-only mode stored
 * settings override the call's options.
 */
#include "engine/model/Autofit.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/EngineMessages.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/RowRecord.h"

namespace sorvelin::engine {

namespace {

// The cap on a column width in 1/256 character: 65535 is just under 256 characters.
constexpr std::int32_t MaxColWidth = 0xFFFF;

// A column outside every stored run has the sheet's default width.
std::int32_t ColWidth(const TColInfoList& columns, std::int32_t col) {
    const TColInfo* run = columns.FindRun(col);
    return run ? run->Width : columns.GetDefaultColWidth();
}

void StoreRowHeight(TCellList& cells, std::int32_t row, std::int32_t measured, const TAutofitOptions& options) {
    TRowRecord& record = cells.EnsureRowRecord(row);
    // The old height is read before it is replaced, because a negative minimum or maximum stands
    // for the current size.
    const std::int32_t h = ApplyAutofitLimits(measured, record.GetHeight(), options, MaxRowHeight);
    record.SetHeight(h);
    if (!options.KeepAutomatic) record.SetCustomHeight();
}

// In flagged-only mode a row's own stored options replace the call's: the factor when above 0,
// the others when not 0.
TAutofitOptions RowAutofitOptions(const TRowRecord& record, const TAutofitOptions& call) {
    TAutofitOptions result = call;
    if (record.GetAutofitFactor() > 0) result.Factor = record.GetAutofitFactor();
    if (record.GetAutofitAdded() != 0) result.Added = record.GetAutofitAdded();
    if (record.GetAutofitMin() != 0) result.Minimum = record.GetAutofitMin();
    if (record.GetAutofitMax() != 0) result.Maximum = record.GetAutofitMax();
    return result;
}

// The same for a column's stored settings (factor; maximum, minimum and added size).
TAutofitOptions ColAutofitOptions(const TColInfoList& columns, std::int32_t col, const TAutofitOptions& call) {
    TAutofitOptions result = call;
    double factor = 0;
    std::int32_t maximum = 0, minimum = 0, added = 0;
    columns.GetColAutofitLimits(col, factor, maximum, minimum, added);
    if (factor > 0) result.Factor = factor;
    if (added != 0) result.Added = added;
    if (minimum != 0) result.Minimum = minimum;
    if (maximum != 0) result.Maximum = maximum;
    return result;
}

// Grows the rows of one block until together they reach the size it needs; a block that already
// fits is left alone, so this pass does not start from an excess and shrink rows. Rows of 300 and
// 300 with 1000 needed lack 400.
void DistributeRows(TCellList& cells, const TMultipleCellAutofit& block, const TAutofitOptions& call,
                    bool flaggedOnly) {
    const std::int32_t count = block.Last - block.First + 1;
    if (count <= 0) return;
    std::int64_t current = 0;
    for (std::int32_t r = block.First; r <= block.Last; ++r) {
        const TRowRecord* record = cells.GetRowRecord(r);
        // A hidden row adds nothing to the space available unless it has an outline level; a row
        // without a record counts with the default height.
        if (!record || !record->IsHidden() || record->GetOutlineLevel() > 0)
            current += record ? record->GetHeight() : cells.GetDefaultRowHeight();
    }
    if (current >= block.Needed) return;
    const auto missing = static_cast<std::int32_t>(block.Needed - current);
    // The first row's stored options govern the whole block, so its record must exist even when
    // another row receives the size.
    const TRowRecord& first = cells.EnsureRowRecord(block.First);
    const TAutofitOptions options = flaggedOnly ? RowAutofitOptions(first, call) : call;
    auto add = [&](std::int32_t row, std::int32_t share) {
        TRowRecord& record = cells.EnsureRowRecord(row);
        StoreRowHeight(cells, row, std::max(0, record.GetHeight() + share), options);
    };
    if (options.MergedMode == 11) {
        // The division drops the remainder and the last row takes it: 100 missing over 3 rows is
        // added as 33, 33 and 34.
        const std::int32_t share = missing / count;
        for (std::int32_t r = block.First; r < block.Last; ++r)
            add(r, share);
        add(block.Last, missing - (count - 1) * share);
        return;
    }
    // The other modes give everything that is missing to a single row.
    add(block.First + GetMergedAutofitTarget(options.MergedMode, count), missing);
}

} // namespace

// The order of steps decides conflicts: the minimum is applied after the maximum and so wins over
// it, and the cap wins over both. With factor 1.5, added 20 and maximum 300, a measured 200
// becomes 300, then 320, then 300.
std::int32_t ApplyAutofitLimits(std::int32_t measured, std::int32_t current, const TAutofitOptions& options,
                                std::int32_t cap) {
    // A negative minimum keeps the size from shrinking and a negative maximum keeps it from
    // growing, while a maximum of 0 sets no upper limit.
    const std::int32_t minimum = options.Minimum < 0 ? current : options.Minimum;
    const std::int32_t maximum = options.Maximum < 0 ? current : options.Maximum;
    // Kept in double until the cap has been applied, so a large factor cannot overflow the
    // integer.
    double h = measured;
    if (options.Factor != 1 && options.Factor >= 0) h = std::round(options.Factor * measured);
    h += options.Added;
    if (maximum > 0 && h > maximum) h = maximum;
    if (h < minimum) h = minimum;
    if (h > cap) h = cap;
    if (h < 0) h = 0;
    return static_cast<std::int32_t>(h);
}

// Modes 1 to 5 count back from the last position and 6 to 10 forward from the first, held inside
// the block. With a count of 3, mode 2 gives 1, mode 5 gives 0, mode 7 gives 1 and mode 10 gives
// 2.
std::int32_t GetMergedAutofitTarget(std::int32_t mode, std::int32_t count) {
    const std::int32_t last = count - 1;
    if (mode == 1) return last;
    if (mode >= 2 && mode <= 5) return std::max(0, last - (mode - 1));
    if (mode == 6) return 0;
    if (mode >= 7 && mode <= 10) return std::min(last, mode - 6);
    // Modes 0 and 11 are handled by the callers; anything else is not a mode.
    Raise(TEngineError::ParameterOutOfRange, {u"MergedMode", mode, 0, 11});
}

void AutofitRows(TCellList& cells, IAutofitMeasurer& measurer, std::int32_t firstRow, std::int32_t lastRow,
                 std::int32_t firstCol, std::int32_t lastCol, const TAutofitOptions& options, bool includeCustom,
                 bool flaggedOnly) {
    const std::int32_t last = std::min(lastRow, cells.GetCount() - 1);
    for (std::int32_t r = std::max(firstRow, 0); r <= last; ++r) {
        const TRowRecord* record = cells.GetRowRecord(r);
        if (!record || (!includeCustom && !record->IsAutoHeight())) continue;
        // Flag 2 lets a row's merged cells take part without sizing the row itself.
        if (flaggedOnly && !record->GetAutofit1() && !record->GetAutofit2()) continue;
        // The height of an empty text is the starting value, so a row without measurable cells
        // still gets a height, and a cell's -1 never wins.
        std::int32_t needed = measurer.EmptyRowHeight(r, record->HasFormat() ? record->GetXF() : 0);
        if (TCellAndRowRecordList* row = cells.GetRowList(r))
            for (std::int32_t i = 0; i < row->Count(); ++i) {
                const TCell& cell = row->GetCell(i);
                if (cell.GetCol() < firstCol) continue;
                // Stopping here relies on the row's cells being in ascending column order.
                if (lastCol >= 0 && cell.GetCol() > lastCol) break;
                needed = std::max(needed, measurer.CellHeight(r, cell.GetCol(), cell.GetXF()));
            }
        if (!flaggedOnly)
            StoreRowHeight(cells, r, needed, options);
        else if (record->GetAutofit1())
            StoreRowHeight(cells, r, needed, RowAutofitOptions(*record, options));
    }
    if (options.MergedMode == 0) return;
    for (const TMultipleCellAutofit& block : measurer.MultipleCells())
        DistributeRows(cells, block, options, flaggedOnly);
}

void AutofitCols(TCellList& cells, TColInfoList& columns, IAutofitMeasurer& measurer, std::int32_t firstCol,
                 std::int32_t lastCol, std::int32_t firstRow, std::int32_t lastRow, const TAutofitOptions& options,
                 bool ignoreStrings, bool flaggedOnly) {
    // A negative lastRow, or one past the end, means the last row present.
    const std::int32_t bottom = lastRow < 0 || lastRow >= cells.GetCount() ? cells.GetCount() - 1 : lastRow;
    for (std::int32_t c = firstCol; c <= lastCol; ++c) {
        if (flaggedOnly && !columns.HasColAutofit(c)) continue;
        std::int32_t needed = 0;
        for (std::int32_t r = bottom; r >= std::max(firstRow, 0); --r) {
            TCellAndRowRecordList* row = cells.GetRowList(r);
            std::int32_t index = 0;
            if (!row || !row->Find(c, index)) continue;
            needed = std::max(needed, measurer.CellWidth(r, c, row->GetCell(index).GetXF(), ignoreStrings));
        }
        // Nothing measurable leaves the width as it was, even with a minimum set. A flagged column
        // whose kind is false has been measured by now, so its merged cells are known, but it is
        // not sized itself.
        if (needed <= 0 || (flaggedOnly && !columns.GetColAutofitKindOrDefault(c))) continue;
        const TAutofitOptions own = flaggedOnly ? ColAutofitOptions(columns, c, options) : options;
        const std::int32_t w = ApplyAutofitLimits(needed, ColWidth(columns, c), own, MaxColWidth);
        // A result of 0 is not stored, so this pass cannot set a column to zero width.
        if (w != 0) columns.SetColWidth(c, c, w);
    }
    if (options.MergedMode == 0) return;
    for (const TMultipleCellAutofit& block : measurer.MultipleCells()) {
        const std::int32_t count = block.Last - block.First + 1;
        if (count <= 0) continue;
        std::int64_t current = 0;
        for (std::int32_t c = block.First; c <= block.Last; ++c)
            current += ColWidth(columns, c);
        if (current >= block.Needed) continue;
        const auto missing = static_cast<std::int32_t>(block.Needed - current);
        // As with rows, the first column's settings apply to the whole block.
        const TAutofitOptions own = flaggedOnly ? ColAutofitOptions(columns, block.First, options) : options;
        auto add = [&](std::int32_t col, std::int32_t share) {
            const std::int32_t now = ColWidth(columns, col);
            columns.SetColWidth(col, col, ApplyAutofitLimits(std::max(0, now + share), now, own, MaxColWidth));
        };
        if (options.MergedMode == 11) {
            // Two columns lacking 1001 get 500 and 501.
            const std::int32_t share = missing / count;
            for (std::int32_t c = block.First; c < block.Last; ++c)
                add(c, share);
            add(block.Last, missing - (count - 1) * share);
        } else {
            add(block.First + GetMergedAutofitTarget(options.MergedMode, count), missing);
        }
    }
}

} // namespace sorvelin::engine
