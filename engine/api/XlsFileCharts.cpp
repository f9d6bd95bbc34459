// The charts of the active sheet as chart views, and the values their series
// and labels show.
#include <algorithm>
#include <mutex>

#include "engine/api/inside/XlsChart.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/api/inside/XlsxChart.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/MsObj.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxDrawingReader.h"

namespace sorvelin::engine {

// Returns the chart as a new view, or null when the addressed object holds no chart. With an empty
// path on a chart sheet the sheet itself is the chart and objectIndex is ignored. Otherwise
// objectIndex counts from 1 through a list built afresh on each call, unless the path begins with
// one of three marks, in which case the path alone finds the object and the index is not checked.
IExcelChart TXlsFile::GetChart(std::int32_t objectIndex, const std::u16string& objectPath) {
    TSheet& sheet = ActiveSheetOf(*this);
    TDvrChart* chart = nullptr;
    if (objectPath.empty() && sheet.IsChart()) {
        chart = dynamic_cast<TDvrChart*>(&sheet);
    } else {
        const bool pathOnly =
            !objectPath.empty() && (objectPath[0] == u'\\' || objectPath[0] == u'@' || objectPath[0] == u'|');
        auto* drawing = dynamic_cast<TDrawing*>(sheet.Drawing());
        // Object numbers skip comment boxes, as every object operation's do. The chart frames of an
        // xlsx drawing, kept as read, count at the places they had among the drawing's objects.
        struct TSlot {
            // Position in the drawing with comment boxes counted, or -1 when Kept holds the chart
            // instead.
            std::int32_t Object = -1;
            TDvrChart* Kept = nullptr;
        };
        std::vector<TSlot> slots;
        const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(sheet);
        std::size_t nextKept = 0;
        // Appends the kept frames placed at or before the given position. nextKept carries on from
        // call to call, so each anchor is visited once, and the anchors must be in ascending
        // Position or a later one would be held back. Anchors with a FrameShapeId of 0 or more are
        // passed over here: they are matched by shape id further down.
        auto keptUpTo = [&](std::int32_t position) {
            for (; kept && nextKept < kept->Anchors.size() && kept->Anchors[nextKept].Position <= position; ++nextKept)
                if (TDvrChart* frame = TXlsxKeptDrawing::ChartOf(kept->Anchors[nextKept]);
                    frame && kept->Anchors[nextKept].FrameShapeId < 0)
                    slots.push_back({-1, frame});
        };
        // With a shape at 0, a comment box at 1, another shape at 2 and a kept frame at Position
        // 1, the slots become shape 0, the frame, shape 2. Index 2 then gives the frame and index
        // 3 the object at position 2.
        for (std::int32_t i = 0; drawing && i < drawing->ObjectCount(); ++i) {
            keptUpTo(i);
            if (drawing->ObjectType(i) != TMsObj::CommentObject) slots.push_back({i, nullptr});
        }
        // Takes the frames placed after the last object, and all of them when the sheet has no
        // drawing.
        keptUpTo(INT32_MAX);
        if (pathOnly) {
            if (!drawing) return nullptr;
            TMsObj* data = drawing->ObjectData(-1, objectPath);
            chart = data ? dynamic_cast<TDvrChart*>(data->ChartSheet()) : nullptr;
        } else {
            // The list counts from 0 and objectIndex from 1, so this check must come before the
            // subtraction and lookup below.
            CheckRange(objectIndex, 1, static_cast<std::int32_t>(slots.size()), TArgumentId::ObjectIndex);
            const TSlot& slot = slots[static_cast<std::size_t>(objectIndex - 1)];
            if (slot.Kept) {
                chart = slot.Kept;
            } else {
                // drawing cannot be null here: slots without a kept chart are added only by the
                // loop that requires a drawing.
                TMsObj* data = drawing->ObjectData(slot.Object, objectPath);
                chart = data ? dynamic_cast<TDvrChart*>(data->ChartSheet()) : nullptr;
                // The frame of a chart read from xlsx shows the chart its kept anchor holds.
                if (data && !chart && data->IsXlsxChartFrame() && kept) {
                    // The test for a shapeId of at least 0 matters because a negative FrameShapeId
                    // marks an anchor without a frame object; an object with no valid id would
                    // otherwise match such an anchor.
                    const std::int64_t shapeId = drawing->GetObjectShapeId(slot.Object, objectPath);
                    for (const TXlsxKeptAnchor& anchor : kept->Anchors)
                        if (anchor.FrameShapeId == shapeId && shapeId >= 0) chart = TXlsxKeptDrawing::ChartOf(anchor);
                }
            }
        }
    }
    if (!chart) return nullptr;
    // The kind of definition the chart carries picks the view class, not the file format the
    // workbook came from.
    if (chart->ChartDef().HasChartSpace()) return std::make_shared<TXlsxChart>(this, chart);
    return std::make_shared<TXlsChart>(this, chart);
}

std::u16string TXlsFile::GetNumberFormatString(std::int32_t formatIndex) {
    return FImpl->BoundGlobals().GetFormats().GetFormatString(formatIndex);
}

// Resolves a series or label definition into one value per point. Ranges become grids of visible
// cells, an orientation is chosen, and each row or column across it gives one entry. perRow goes
// in as the choice for two-dimensional blocks and comes out as the orientation used, unless
// keepOrientation is set. unresolved turns true only when ranges were found but left no cell to
// show.
void TXlsFile::EvaluateChartDefinition(const TParsedTokenList& tokens, std::int32_t sheet, bool includeHidden,
                                       bool& perRow, bool keepOrientation, bool wantFormats,
                                       std::vector<TCellValue>& values, bool& unresolved,
                                       std::vector<std::u16string>& formats) {
    values.clear();
    formats.clear();
    unresolved = false;
    if (tokens.Count() == 0) return;
    // Held to the end of the method, since the recalculating flag and the calculation below belong
    // to the workbook's shared state.
    std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
    const bool before = FImpl->RecalculatingSetting();
    FImpl->RecalculatingSetting() = true;
    // Puts the flag back on every way out, exceptions included. Being declared after the guard, it
    // is destroyed first, so the flag is restored while the lock is still held.
    struct TRestore {
        bool& Flag;
        bool Value;
        ~TRestore() { Flag = Value; }
    } restore{FImpl->RecalculatingSetting(), before};
    const std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(*this);
    std::vector<TEvalRef> refs;
    // A definition that is not a reference, such as a constant, gives a single value; perRow stays
    // as passed and formats stays empty.
    if (!calculation->EvaluateRanges(tokens, sheet, 0, 0, refs) || refs.empty()) {
        values.push_back(calculation->EvaluateTokens(tokens, sheet, 0, 0));
        return;
    }
    const std::int32_t sheetCount = GetSheetCount();
    // The cells of every area, the hidden rows and columns left out unless asked for: one grid per sheet of
    // each area.
    struct TGrid {
        // Counts from 1, while Rows and Cols count from 0; formatAt therefore adds 1 to both
        // before asking for a cell's format.
        std::int32_t Sheet;
        std::vector<std::int32_t> Rows, Cols;
    };
    std::vector<TGrid> grids;
    // Runs over all areas and sheets together, so several moderate ranges can pass the limit too.
    // Exactly 1,000,000 cells are still accepted; beyond that the result is one error value and no
    // cell is read.
    std::int64_t cells = 0;
    for (const TEvalRef& r : refs)
        for (std::int32_t s = r.Sheet1; s <= r.Sheet2; ++s) {
            if (s < 1 || s > sheetCount) continue;
            TSheet& source = FImpl->Workbook().Sheets().GetItem(s - 1);
            TGrid grid{s, {}, {}};
            for (std::int32_t row = r.Row1; row <= r.Row2; ++row)
                if (includeHidden || !source.GetRowHidden(row)) grid.Rows.push_back(row);
            for (std::int32_t col = r.Col1; col <= r.Col2; ++col)
                if (includeHidden || !source.GetColHidden(col)) grid.Cols.push_back(col);
            cells += static_cast<std::int64_t>(grid.Rows.size()) * static_cast<std::int64_t>(grid.Cols.size());
            // A whole-column series would ask for millions of points; no chart shows them.
            if (cells > 1'000'000) {
                values.push_back(TCellValue::CreateError(0x24));
                return;
            }
            grids.push_back(std::move(grid));
        }
    std::size_t rowCount = 0, colCount = 0;
    for (const TGrid& g : grids) {
        rowCount = std::max(rowCount, g.Rows.size());
        colCount = std::max(colCount, g.Cols.size());
    }
    // Reached when every row or every column is hidden, or when no sheet of the references exists.
    if (rowCount == 0 || colCount == 0) {
        unresolved = true;
        return;
    }
    // A1:A5 gives one point per row and A1:E1 one per column. The counts are the largest over all
    // grids, so A1:A3 together with C1:E1 counts as 3 by 3 and perRow decides, although neither
    // area is a block.
    bool byRow = rowCount > 1 && colCount == 1;
    if (rowCount > 1 && colCount > 1) byRow = perRow;
    if (!keepOrientation) perRow = byRow;
    auto valueAt = [&](std::int32_t s, std::int32_t row, std::int32_t col) {
        const TEvalValue v = calculation->GetCellValue(s, row, col);
        return v.Kind == TEvalKind::Empty ? TCellValue() : ResultToCellValue(v);
    };
    auto formatAt = [&](std::int32_t s, std::int32_t row, std::int32_t col) {
        return GetXFNumberFormat(GetCellXFOnSheet(s, row + 1, col + 1));
    };
    const IFormatWorkbook* formatBook = nullptr;
    for (const TGrid& g : grids) {
        const std::vector<std::int32_t>& outer = byRow ? g.Rows : g.Cols;
        const std::vector<std::int32_t>& inner = byRow ? g.Cols : g.Rows;
        if (wantFormats || inner.size() > 1)
            for (std::int32_t row : g.Rows)
                for (std::int32_t col : g.Cols)
                    formats.push_back(formatAt(g.Sheet, row, col));
        for (std::int32_t o : outer) {
            auto at = [&](std::int32_t i) { return byRow ? std::pair{o, i} : std::pair{i, o}; };
            // One grid can lack inner cells while another has them. Its outer entries still yield
            // empty values, and the 0 is only a placeholder that is never read.
            auto [row0, col0] = at(inner.empty() ? 0 : inner[0]);
            TCellValue entry = inner.empty() ? TCellValue() : valueAt(g.Sheet, row0, col0);
            if (inner.size() > 1) {
                // Several cells to one point: their texts, the later first, parted by a blank line.
                std::u16string text =
                    TDvrNumberFormat::FormatValueAsText(entry, formatAt(g.Sheet, row0, col0), formatBook);
                // Each text goes in front of those before it: cells a, b, c end as c, b, a with a
                // blank line between. The point becomes a string even if its cells hold numbers.
                for (std::size_t j = 1; j < inner.size(); ++j) {
                    auto [row, col] = at(inner[j]);
                    text = TDvrNumberFormat::FormatValueAsText(valueAt(g.Sheet, row, col), formatAt(g.Sheet, row, col),
                                                               formatBook) +
                           u"\n\n" + text;
                }
                entry = TCellValue::CreateString(std::move(text));
            }
            values.push_back(std::move(entry));
        }
    }
    const std::size_t innerCount = byRow ? colCount : rowCount;
    if (wantFormats && innerCount > 1 && formats.size() > values.size()) formats.resize(values.size());
}

} // namespace sorvelin::engine
