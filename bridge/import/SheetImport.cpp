#include "bridge/import/SheetImport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "bridge/import/ImportedValues.h"
#include "bridge/import/ReadAhead.h"
#include "engine/api/CellFormats.h"
#include "engine/api/RecalcEntry.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/NumberText.h"
#include "grid/GridWorkbook.h"
#include "grid/NumberFormat.h"
#include "grid/StringGrid.h"
#include "platform/BoundedPipe.h"
#include "platform/Processors.h"
#include "platform/ThreadPool.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TCellValueKind;
using engine::TDvrFormat;
using engine::TXlsFile;

namespace {

void SetGridCellText(grid::TStringGrid& grid, int32_t col, int32_t row, std::u16string_view text) {
    std::u16string out;
    grid.SetCells(col, row, GridCellText(text, out));
}

// A date and time as the grid shows a date value: m/d/yyyy, with h:mm:ss when it has a time.
std::u16string DateText(bool dates1904, double serial) {
    engine::TDateTimeParts p;
    if (!engine::TryDecodeDateTime(engine::DvrDateTime::FromOADate(dates1904, serial), p)) return {};
    std::u16string out =
        engine::IntToStrPlain(p.Month) + u"/" + engine::IntToStrPlain(p.Day) + u"/" + engine::IntToStrPlain(p.Year);
    if (p.Hour || p.Minute || p.Second) {
        const auto two = [](int v) { return (v < 10 ? u"0" : u"") + engine::IntToStrPlain(v); };
        out += u" " + engine::IntToStrPlain(p.Hour) + u":" + two(p.Minute) + u":" + two(p.Second);
    }
    return out;
}

// An engine colour as a grid colour: automatic is no colour.
platform::TColor GridColor(TXlsFile& xls, const engine::TExcelColor& color) {
    if (color.IsAutomatic()) return platform::clNone;
    return engine::TExcelColor::ToUIColor(color, &xls).ToTColor();
}

// A big sheet read by its stored cells alone is read on another thread meanwhile, a batch of rows
// ahead of the grid, a few batches at most.
constexpr int32_t kBatchRows = 512;
constexpr size_t kBatchesWaiting = 4;

} // namespace

TSheetImport::TSheetImport(TGridExcelImport& import, TXlsFile& xls, grid::TStringGrid& grid)
    : FImport(import), FXls(xls), FGrid(grid), FO(import.ImportOptions), FLo(import.LocationOptions),
      FZoom((import.Zoom() >= 1 ? import.Zoom() : xls.GetSheetZoom()) / 100.0), FUnits(xls),
      FSheet(xls.GetActiveSheetIndex()), FDates1904(xls.GetDates1904()), FShared(FLo.XlsStartCol() == 1),
      FKnown(FO.Html ? nullptr : &FShared) {}

void TSheetImport::Run() {
    SetUpGrid();
    const bool earlyFits = EarlyCellsFit();
    if (FO.Images) FImport.ImportImages(FXls, FGrid, FZoom);
    ClampToGrid();
    ImportSizesAndRowLooks();
    FNeedFormat = FO.CellFormatting || FO.LockedCellsAsReadonly || FO.IgnoreNumericFormat;
    FBlockLooks = FO.CellFormatting || FO.LockedCellsAsReadonly;
    FAnyMerged = FXls.GetMergedCellCount() > 0;
    const TGridExcelImport::TEarlyCells* early = FImport.FEarly;
    if (earlyFits && early->LastRow <= FLastRow && early->LastCol <= FLastCol && !FNeedFormat && !FO.Comments &&
        !FO.Html) {
        TakeEarlyCells();
    } else {
        PlanCells();
        if (ReadsAhead())
            ReadAhead();
        else
            ReadRowByRow();
    }
    SetBlockLooks();
    if (FO.Hyperlinks) FImport.ImportHyperlinks(FXls, FGrid, FLastRow, FLastCol);
    if (FO.Outlines) FImport.ImportOutlines(FXls, FGrid, FLo.XlsStartRow(), FLastRow);
    KeepValues();
}

void TSheetImport::SetUpGrid() {
    if (FO.ClearCells) FGrid.ClearAll();
    if (FO.PrintOptions) {
        FGrid.PrintSettings.Landscape = FXls.GetPrintLandscape();
        FGrid.PrintSettings.Centered = FXls.GetPrintHCentered();
    }
    FLastRow = FXls.GetRowCountOnSheet(FSheet);
    FLastCol = FXls.GetColCountOnSheet(FSheet, false);
    if (FO.ResizeGrid) {
        const int32_t footer = FGrid.FixedFooters() >= 1 ? FGrid.FixedFooters() : 0;
        const int32_t rightCols = FGrid.FixedRightCols() >= 1 ? FGrid.FixedRightCols() : 0;
        const int64_t rows = static_cast<int64_t>(FLastRow) - FLo.XlsStartRow() + 1 + FLo.GridStartRow();
        const int64_t cols = static_cast<int64_t>(FLastCol) - FLo.XlsStartCol() + 1 + FLo.GridStartCol();
        if (FGrid.FixedRows() < rows)
            FGrid.SetRowCount(static_cast<int32_t>(std::min<int64_t>(rows + footer, INT32_MAX)));
        if (FGrid.FixedCols() < cols)
            FGrid.SetColCount(static_cast<int32_t>(std::min<int64_t>(cols + rightCols, INT32_MAX)));
    }
    if (FO.CellSizes) {
        FGrid.SetDefaultRowHeight(FUnits.RowHeightToPixels(FXls.GetDefaultRowHeight(), FZoom, FGrid));
        FGrid.SetDefaultColWidth(FUnits.ColWidthToPixels(FXls.GetDefaultColWidth(), FZoom, FGrid));
    }
}

bool TSheetImport::EarlyCellsFit() const {
    const TGridExcelImport::TEarlyCells* early = FImport.FEarly;
    return early && &FGrid == FImport.FStringGrid && early->Sheet == FSheet && early->Dates1904 == FDates1904 &&
           early->HideZeros == FXls.GetHideZeroValues() && FXls.GetMergedCellCount() == 0 &&
           (!FO.Images || FXls.GetImageCount() == 0);
}

void TSheetImport::ClampToGrid() {
    FLastRow = static_cast<int32_t>(std::min<int64_t>(FLastRow, static_cast<int64_t>(FGrid.RowCount()) - 1 +
                                                                    FLo.XlsStartRow() - FLo.GridStartRow()));
    FLastCol = static_cast<int32_t>(std::min<int64_t>(FLastCol, static_cast<int64_t>(FGrid.ColCount()) - 1 +
                                                                    FLo.XlsStartCol() - FLo.GridStartCol()));
}

void TSheetImport::ImportSizesAndRowLooks() {
    for (int32_t r = FLo.XlsStartRow(); r <= FLastRow; ++r) {
        const int32_t gr = FLo.GridRow(r);
        if (FO.CellSizes) FGrid.SetRowHeights(gr, FUnits.RowHeightToPixels(FXls.GetRowHeight(r), FZoom, FGrid));
        if (FO.CellFormatting && FXls.GetRowXF(r) != -1) {
            const TDvrFormat f = FXls.GetFormat(FXls.GetRowXF(r));
            FGrid.SetRowColor(gr, f.FillPattern.Pattern == engine::TDvrPatternStyle::Solid
                                      ? GridColor(FXls, f.FillPattern.FgColor)
                                      : platform::clWhite);
            FGrid.SetRowFontColor(gr, GridColor(FXls, f.Font.Color));
        }
    }
    if (FO.CellSizes)
        for (int32_t c = FLo.XlsStartCol(); c <= FLastCol; ++c)
            FGrid.SetColWidths(FLo.GridCol(c), FUnits.ColWidthToPixels(FXls.GetColWidth(c), FZoom, FGrid));
}

void TSheetImport::PlanCells() {
    CountMergedRows();
    // A row a merged range meets changes the grid only where it stores a cell or a range starts:
    // those columns alone are read (a damaged file may spread one range over every row of a wide
    // sheet).
    if (FAnyMerged) {
        for (int32_t i = 1; i <= FXls.GetMergedCellCount(); ++i) {
            const engine::TXlsCellRange m = FXls.GetMergedCell(i);
            FMergedStarts.emplace_back(m.Top, m.Left);
        }
        std::sort(FMergedStarts.begin(), FMergedStarts.end());
    }
    FindOwnCells();
}

// Without formats to apply, an empty cell leaves nothing in the grid unless it starts a merged
// range: the rows no merged range meets are read by the cells they store. (A row either side of a
// range counts as met too: reading it cell by cell gives the same.)
void TSheetImport::CountMergedRows() {
    if (FNeedFormat || !FAnyMerged || FLastRow < FLo.XlsStartRow()) return;
    const int64_t first = FLo.XlsStartRow() - 1;
    FMergedRows.assign(static_cast<size_t>(FLastRow - first + 3), 0);
    const auto slot = [&](int64_t row) {
        return static_cast<size_t>(std::clamp<int64_t>(row - first, 0, FLastRow - first + 2));
    };
    for (int32_t i = 1; i <= FXls.GetMergedCellCount(); ++i) {
        const engine::TXlsCellRange m = FXls.GetMergedCell(i);
        ++FMergedRows[slot(static_cast<int64_t>(m.Top) - 1)];
        --FMergedRows[slot(static_cast<int64_t>(m.Bottom) + 2)];
    }
    for (size_t k = 1; k < FMergedRows.size(); ++k)
        FMergedRows[k] += FMergedRows[k - 1];
}

// With formats, the cells the sheet does not store show the format of their row, else of their
// column, else the default one: the grid takes those as looks of blocks once the cells read one by
// one have theirs. Read one by one besides the stored cells and the merged ranges' corners: cells
// that hold a look already (a picture's, or one the grid kept) and those a table or conditional
// format may show otherwise.
void TSheetImport::FindOwnCells() {
    if (!FNeedFormat || FLastRow < FLo.XlsStartRow() || FLastCol < FLo.XlsStartCol()) return;
    const auto inside = [&](int64_t r, int64_t c) {
        return r >= FLo.XlsStartRow() && r <= FLastRow && c >= FLo.XlsStartCol() && c <= FLastCol;
    };
    if (FBlockLooks)
        for (const auto& [gc, gr] : FGrid.CellsWithProperties()) {
            const int64_t r = int64_t(gr) - FLo.GridStartRow() + FLo.XlsStartRow();
            const int64_t c = int64_t(gc) - FLo.GridStartCol() + FLo.XlsStartCol();
            if (inside(r, c)) FOwnCells.emplace_back(static_cast<int32_t>(r), static_cast<int32_t>(c));
        }
    // Ranges over the used area, cut to it; past a bound (a damaged file's range over the whole
    // sheet) the empty cells of the rest show their own format alone.
    std::vector<engine::TXlsCellRange> shown;
    for (int32_t i = 1; i <= FXls.GetTableCount(); ++i)
        shown.push_back(FXls.GetTableRange(i));
    for (int32_t i = 1; i <= FXls.GetConditionalFormatCount(); ++i) {
        try {
            for (const engine::TXlsCellRange& range : FXls.GetConditionalFormatRanges(i))
                shown.push_back(range);
        } catch (const engine::Exception&) {
            // A format whose rules do not read back shows nothing on empty cells.
        }
    }
    constexpr int64_t kMostShownCells = int64_t(1) << 20;
    int64_t budget = kMostShownCells;
    for (const engine::TXlsCellRange& range : shown) {
        const int32_t top = std::max(range.Top, FLo.XlsStartRow()), bottom = std::min(range.Bottom, FLastRow);
        const int32_t left = std::max(range.Left, FLo.XlsStartCol()), right = std::min(range.Right, FLastCol);
        if (top > bottom || left > right) continue;
        budget -= (int64_t(bottom) - top + 1) * (int64_t(right) - left + 1);
        if (budget < 0) break;
        for (int32_t r = top; r <= bottom; ++r)
            for (int32_t c = left; c <= right; ++c)
                FOwnCells.emplace_back(r, c);
    }
    std::sort(FOwnCells.begin(), FOwnCells.end());
    FOwnCells.erase(std::unique(FOwnCells.begin(), FOwnCells.end()), FOwnCells.end());
}

bool TSheetImport::StoredOnly(int32_t r) const {
    return !FNeedFormat && (!FAnyMerged || FMergedRows[static_cast<size_t>(r - (FLo.XlsStartRow() - 1))] == 0);
}

const std::vector<int32_t>& TSheetImport::ColumnsToRead(int32_t r) {
    FRowCols.clear();
    const int32_t count = FXls.GetRowCells(r, FRowCells, false, nullptr);
    for (int32_t i = 0; i < count; ++i)
        FRowCols.push_back(FRowCells[static_cast<size_t>(i)].Col);
    for (auto at = std::lower_bound(FMergedStarts.begin(), FMergedStarts.end(), std::pair{r, INT32_MIN});
         at != FMergedStarts.end() && at->first == r; ++at)
        FRowCols.push_back(at->second);
    if (FNeedFormat) {
        for (auto at = std::lower_bound(FOwnCells.begin(), FOwnCells.end(), std::pair{r, INT32_MIN});
             at != FOwnCells.end() && at->first == r; ++at)
            FRowCols.push_back(at->second);
        // A comment goes onto the cell's look.
        if (FO.Comments && FBlockLooks)
            for (int32_t i = 1, comments = FXls.GetCommentCountInRow(r); i <= comments; ++i)
                FRowCols.push_back(FXls.GetCommentCol(r, i));
    }
    std::sort(FRowCols.begin(), FRowCols.end());
    FRowCols.erase(std::unique(FRowCols.begin(), FRowCols.end()), FRowCols.end());
    std::erase_if(FRowCols, [&](int32_t c) { return c < FLo.XlsStartCol() || c > FLastCol; });
    return FRowCols;
}

// The same cells as the other ways read, read with the file; formulas taken with their stored
// results show what the calculated workbook gives.
void TSheetImport::TakeEarlyCells() {
    TGridExcelImport::TEarlyCells& early = *FImport.FEarly;
    FGrid.SwapCells(early.Grid);
    // A link changes the texts of its cells.
    const bool noLinks = !FO.Hyperlinks || FXls.GetHyperLinkCount() == 0;
    FValuesRead = early.Values.Recorded() && noLinks;
    FImport.FReadWidthsHold = early.Measured && noLinks;
    std::u16string lines;
    // Reading a result calculates nothing once the workbook is calculated.
    const bool settled = FXls.Recalculation().GetRecalcMode() == engine::TRecalcMode::WhenNeeded &&
                         !FXls.Recalculation().GetNeedsRecalc();
    for (const TTakenFormula& taken : early.Formulas) {
        const int32_t r = taken.Row, c = taken.Col;
        // Columns left of where the grid starts were never taken.
        if (c < FLo.XlsStartCol()) continue;
        // A number the calculation left as it was shows as it did: its cell's format is the same.
        // Only a changed result (or one of another kind) is formatted again.
        if (taken.Number && settled) {
            const TCellValue now = FXls.RecalcCell(FSheet, r, c, false);
            if (now.Kind() == TCellValueKind::Number &&
                std::bit_cast<uint64_t>(now.AsNumber()) == std::bit_cast<uint64_t>(taken.Value))
                continue;
        }
        // The value recorded is the stored result: the new one replaces it.
        FFormulasChanged.emplace_back(r, c);
        const std::u16string text = FXls.GetFormattedCellText(r, c);
        const std::u16string_view shown = GridCellText(text, lines);
        const int32_t gc = FLo.GridCol(c), gr = FLo.GridRow(r);
        if (FGrid.CellView(gc, gr) == shown) continue;
        FGrid.SetCells(gc, gr, shown);
        FImport.FReadWidthsHold = false;
    }
}

bool TSheetImport::ReadsAhead() const {
    const bool allStoredOnly = !FNeedFormat && !FAnyMerged && !FO.Comments;
    return allStoredOnly && FLastRow - FLo.XlsStartRow() >= 4 * kBatchRows && platform::UsableProcessors() > 1;
}

// A big sheet read by its stored cells alone: the workbook's side on another thread, the grid's
// side on this one.
void TSheetImport::ReadAhead() {
    // A big sheet's distinct texts are many: the table starts at a size that holds most without
    // growing again and again.
    const auto strings = static_cast<size_t>(std::min<int64_t>(
        int64_t(FLastRow - FLo.XlsStartRow() + 1) * std::max<int64_t>(1, FLastCol - FLo.XlsStartCol() + 1) / 8,
        int64_t(1) << 15));
    platform::TBoundedPipe<TRowBatch> pipe(kBatchesWaiting);
    // The two sides make their room at the same time: the reading side its table, the grid its rows.
    platform::TPoolTask reader = platform::StartOnPool([&] {
        try {
            FShared.Reserve(strings);
        } catch (const std::bad_alloc&) {
            // The table grows as the texts come instead.
        }
        for (int32_t first = FLo.XlsStartRow(); first <= FLastRow; first += kBatchRows) {
            std::unique_ptr<TRowBatch> batch = pipe.Empty();
            if (!batch) break;
            ReadRows(first, std::min(FLastRow, first + (kBatchRows - 1)), *batch);
            const bool failed = batch->Error != nullptr;
            pipe.Put(std::move(batch));
            if (failed) break;
        }
        pipe.Close();
    });
    struct TJoin {
        platform::TBoundedPipe<TRowBatch>& Pipe;
        platform::TPoolTask& Reader;
        ~TJoin() {
            Pipe.Cancel();
            Reader = {};
        }
    } join{pipe, reader};
    FGrid.ReserveStoredRows(FLo.GridRow(FLastRow) + 1);
    while (std::unique_ptr<TRowBatch> batch = pipe.Next()) {
        FillRows(FGrid, *batch, FLo, [&](int32_t r) { RowDone(r); });
        pipe.GiveBack(std::move(batch));
    }
    reader.Wait();
}

void TSheetImport::ReadRowByRow() {
    TRowBatch batch;
    for (int32_t r = FLo.XlsStartRow(); r <= FLastRow; ++r) {
        if (StoredOnly(r)) {
            ReadRows(r, r, batch);
            FillRows(FGrid, batch, FLo, [&](int32_t row) { RowDone(row); });
            continue;
        }
        ReadCells(r);
        RowDone(r);
    }
}

std::u16string TSheetImport::CellText(int32_t r, int32_t c, const TCellValue& value, int32_t xf) {
    if (FO.Formulas && value.Kind() == TCellValueKind::Formula) return value.FormulaText();
    if (FO.Html) return FXls.GetCellAsHtml(r, c, engine::THtmlVersion::Html4, false);
    engine::TUIColor color;
    return FXls.GetFormattedValueTextOnSheet(FSheet, value, xf, color);
}

void TSheetImport::ReadCells(int32_t r) {
    const int32_t gr = FLo.GridRow(r);
    for (const int32_t c : ColumnsToRead(r)) {
        const int32_t gc = FLo.GridCol(c);
        int32_t xf = -1;
        const TCellValue value = FXls.GetCellValue(r, c, xf);
        const TCellValue shown =
            value.Kind() == TCellValueKind::Formula ? TCellValue::FromSingleFormulaValue(value.FormulaResult()) : value;
        if (FAnyMerged) {
            const engine::TXlsCellRange range = FXls.GetCellMergedBounds(r, c);
            if (range.Top != r || range.Left != c) continue;
            if (range.Bottom > range.Top || range.Right > range.Left)
                FGrid.MergeCells(gc, gr, range.Right - range.Left + 1, range.Bottom - range.Top + 1);
        }
        TDvrFormat format;
        // The look the cell shows: its own format under its table's style and conditional formats.
        if (FNeedFormat) format = FXls.GetCellVisibleFormat(r, c, FXls.GetEffectiveCellFormat(r, c), true);
        if (FO.LockedCellsAsReadonly) FGrid.CellPropertiesForWrite(gc, gr).ReadOnly = format.Locked;
        if (FO.CellFormatting)
            TGridExcelImport::ApplyFormatTo(FXls, FGrid.CellPropertiesForWrite(gc, gr), format, shown, FZoom);
        // A formula's result goes the way of the formula option below, as any formula's.
        if (FO.IgnoreNumericFormat && value.Kind() == TCellValueKind::Number) {
            engine::TUIColor color = engine::TUIColor::Empty();
            bool hasDate = false, hasTime = false;
            engine::FormatValueRichWithFlags(shown, format.Format, color, hasDate, hasTime);
            std::u16string text;
            if (hasDate || hasTime)
                text = DateText(FDates1904, shown.AsNumber());
            else if (!grid::FormatFloat(FGrid.FloatFormat, shown.AsNumber(), text))
                text = FXls.GetFormattedValueTextOnSheet(FSheet, value, xf, color);
            FGrid.SetCells(gc, gr, text);
            continue;
        }
        if (value.Kind() == TCellValueKind::Empty) continue;
        SetGridCellText(FGrid, gc, gr, CellText(r, c, value, xf));
        // A text whose first run starts it shows in that run's colour.
        if (FO.CellFormatting && !FO.Html && !(FO.Formulas && value.Kind() == TCellValueKind::Formula) &&
            value.Kind() == TCellValueKind::StringValue) {
            const engine::TRichString& rich = value.RichStringValue();
            if (rich.RunCount() > 0 && rich.GetRTFRun(0).FirstChar == 0)
                FGrid.CellPropertiesForWrite(gc, gr).FontColor = GridColor(FXls, rich.GetRTFRun(0).Font.Color);
        }
    }
}

void TSheetImport::ReadRow(int32_t r, TRowBatch& batch) {
    const int32_t count = FXls.GetRowCells(r, FStored, !FO.Html, FKnown);
    std::u16string text;
    BatchRow(batch, FStored, count, r, FLo, FLastCol, FKnown,
             [&](const TXlsFile::TRowCell& cell) -> const std::u16string* {
                 if (!FO.Html && !(FO.Formulas && cell.Value.Kind() == TCellValueKind::Formula)) return nullptr;
                 text = CellText(r, cell.Col, cell.Value, cell.XF);
                 return &text;
             });
}

void TSheetImport::ReadRows(int32_t first, int32_t last, TRowBatch& batch) {
    batch.Clear(first);
    try {
        for (int32_t r = first; r <= last; ++r)
            ReadRow(r, batch);
    } catch (...) {
        // Raised by the workbook: the grid's side raises it once it has the rows before it.
        batch.Error = std::current_exception();
        if (batch.Cells.size() > (batch.RowEnds.empty() ? 0 : batch.RowEnds.back())) {
            batch.RowEnds.push_back(batch.Cells.size());
            batch.LastPartial = true;
        }
    }
}

void TSheetImport::RowDone(int32_t r) {
    if (FO.Comments) FImport.ImportComments(FXls, FGrid, r);
    Progress(r);
}

void TSheetImport::Progress(int32_t r) {
    if (!FImport.OnProgress) return;
    TExportProgressEventArgs args = TExportProgressEventArgs::Create(
        FImport.FSheetNum, FImport.FSheetTot, r - FLo.XlsStartRow(), FLastRow - FLo.XlsStartRow());
    FImport.OnProgress(&FImport, args);
}

// The looks of the cells not read one by one: the used area in the default format's, runs of
// columns of one format in theirs, runs of rows of one format in theirs (a row's format comes
// before its column's). A merge hides them but in its first cell, as it hides the cells read.
void TSheetImport::SetBlockLooks() {
    if (!FBlockLooks || FLastRow < FLo.XlsStartRow() || FLastCol < FLo.XlsStartCol()) return;
    std::unordered_map<int32_t, std::shared_ptr<const grid::TCellProperties>> looks;
    const auto look = [&](int32_t xf) {
        auto& made = looks[xf];
        if (!made) {
            const TDvrFormat format = FXls.GetFormat(xf);
            grid::TCellProperties p;
            if (FO.LockedCellsAsReadonly) p.ReadOnly = format.Locked;
            if (FO.CellFormatting) TGridExcelImport::ApplyFormatTo(FXls, p, format, TCellValue(), FZoom);
            made = std::make_shared<const grid::TCellProperties>(std::move(p));
        }
        return made;
    };
    const int32_t left = FLo.GridCol(FLo.XlsStartCol()), right = FLo.GridCol(FLastCol);
    const int32_t top = FLo.GridRow(FLo.XlsStartRow()), bottom = FLo.GridRow(FLastRow);
    FGrid.SetBlockProperties({left, top, right, bottom}, look(FXls.GetDefaultXF()));
    const auto runs = [](int32_t first, int32_t last, const auto& xfOf, const auto& add) {
        for (int32_t i = first; i <= last;) {
            const int32_t xf = xfOf(i);
            int32_t end = i;
            while (end < last && xfOf(end + 1) == xf)
                ++end;
            if (xf >= 0) add(i, end, xf);
            i = end + 1;
        }
    };
    runs(
        FLo.XlsStartCol(), FLastCol, [&](int32_t c) { return FXls.GetColXF(c); },
        [&](int32_t from, int32_t to, int32_t xf) {
            FGrid.SetBlockProperties({FLo.GridCol(from), top, FLo.GridCol(to), bottom}, look(xf));
        });
    runs(
        FLo.XlsStartRow(), FLastRow, [&](int32_t r) { return FXls.GetRowXF(r); },
        [&](int32_t from, int32_t to, int32_t xf) {
            FGrid.SetBlockProperties({left, FLo.GridRow(from), right, FLo.GridRow(to)}, look(xf));
        });
}

void TSheetImport::KeepValues() {
    if (FO.Html || FO.IgnoreNumericFormat) return;
    if (!FValuesRead) {
        if (FImport.FEarly) FImport.FEarly->Values.GiveUp();
        FImport.ImportValues(FXls, FGrid, FLastRow, FLastCol);
        return;
    }
    FGrid.CellValues() = FImport.FEarly->Values.Take(FXls);
    TImportedValues values(FXls, FGrid.CellValues());
    for (const auto& [r, c] : FFormulasChanged) {
        int32_t xf = -1;
        const TCellValue value = FXls.GetCellValue(r, c, xf);
        if (value.Kind() != TCellValueKind::Formula) continue;
        const int32_t gc = FLo.GridCol(c), gr = FLo.GridRow(r);
        values.Set(TCellValue::FromSingleFormulaValue(value.FormulaResult()), xf, gc, gr, FGrid.CellView(gc, gr));
    }
}

// The format as a cell's look, over what the look holds already.
void TGridExcelImport::ApplyFormatTo(TXlsFile& xls, grid::TCellProperties& p, const TDvrFormat& format,
                                     const TCellValue& shown, double zoom) {
    p.FontColor = GridColor(xls, format.Font.Color);
    p.FontSize = static_cast<int32_t>(std::trunc(format.Font.Size20 / 20.0 * zoom));
    p.FontName = format.Font.Name;
    // Styles add to what the cell has.
    if (format.Font.Style & engine::TDvrFontStyle::Bold) p.FontBold = true;
    if (format.Font.Style & engine::TDvrFontStyle::Italic) p.FontItalic = true;
    if (format.Font.Style & engine::TDvrFontStyle::StrikeOut) p.FontStrikeOut = true;
    if (format.Font.Underline != engine::TDvrUnderline::None) p.FontUnderline = true;
    p.BrushColor = format.FillPattern.Pattern == engine::TDvrPatternStyle::Solid
                       ? GridColor(xls, format.FillPattern.FgColor)
                       : platform::clWhite;
    if (format.Rotation >= 1 && format.Rotation <= 90) {
        p.Rotated = true;
        p.Angle = format.Rotation;
    } else if (format.Rotation >= 91 && format.Rotation <= 180) {
        p.Rotated = true;
        p.Angle = 90 - format.Rotation;
    }
    p.HasAlignment = true;
    switch (format.HAlignment) {
    case engine::THDvrAlignment::Left:
        p.Alignment = grid::TAlignment::taLeftJustify;
        break;
    case engine::THDvrAlignment::Center:
        p.Alignment = grid::TAlignment::taCenter;
        break;
    case engine::THDvrAlignment::Right:
        p.Alignment = grid::TAlignment::taRightJustify;
        break;
    default:
        switch (shown.Kind()) {
        case TCellValueKind::StringValue:
            p.Alignment = grid::TAlignment::taLeftJustify;
            break;
        case TCellValueKind::Boolean:
        case TCellValueKind::Error:
            p.Alignment = grid::TAlignment::taCenter;
            break;
        default:
            p.Alignment = grid::TAlignment::taRightJustify;
            break;
        }
    }
}

} // namespace sorvelin::bridge
