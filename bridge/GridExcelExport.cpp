#include "bridge/GridExcelExport.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "bridge/FreeMemory.h"
#include "bridge/GridExcelUnits.h"
#include "bridge/export/PreparedCells.h"
#include "bridge/export/StreamedGrid.h"
#include "engine/api/StreamedSave.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "grid/CellTextReduction.h"
#include "grid/GridWorkbook.h"
#include "platform/OrderedBlocks.h"

namespace sorvelin::bridge {

std::u16string ToLfLineBreaks(std::u16string text) {
    if (text.find(u'\r') == std::u16string::npos) return text;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

using engine::TCellValue;
using engine::TDvrFormat;
using engine::TXlsFile;

std::u16string FirstLinkAddress(std::u16string_view html) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (size_t lt = html.find(u'<'); lt != std::u16string_view::npos; lt = html.find(u'<', lt + 1)) {
        if (lt + 2 >= html.size() || lower(html[lt + 1]) != u'a' || html[lt + 2] != u' ') continue;
        const size_t gt = html.find(u'>', lt);
        const std::u16string_view tag = html.substr(lt + 1, gt == std::u16string_view::npos ? gt : gt - lt - 1);
        size_t i = tag.find(u"href");
        if (i == std::u16string_view::npos) return {};
        i += 4;
        const auto skipBlanks = [&] {
            while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'\t'))
                ++i;
        };
        skipBlanks();
        if (i >= tag.size() || tag[i] != u'=') return {};
        ++i;
        skipBlanks();
        if (i >= tag.size() || tag[i] != u'"') return {};
        const size_t end = tag.find(u'"', i + 1);
        if (end == std::u16string_view::npos) return {};
        return std::u16string(tag.substr(i + 1, end - i - 1));
    }
    return {};
}

namespace {

// Two formats that make the same cell XF.
bool SameFormat(const TDvrFormat& a, const TDvrFormat& b) {
    return a.Format == b.Format && engine::TDvrFont::Equals(a.Font, b.Font) &&
           engine::TDvrFillPattern::Equals(a.FillPattern, b.FillPattern) &&
           engine::TDvrBorders::Equals(a.Borders, b.Borders) && a.HAlignment == b.HAlignment &&
           a.VAlignment == b.VAlignment && a.Locked == b.Locked && a.Hidden == b.Hidden && a.WrapText == b.WrapText &&
           a.ShrinkToFit == b.ShrinkToFit && a.Rotation == b.Rotation && a.Indent == b.Indent &&
           a.Lotus123Prefix == b.Lotus123Prefix && a.ParentStyle == b.ParentStyle &&
           engine::TLinkedStyle::Equals(a.LinkedStyle, b.LinkedStyle) && a.ReadingOrder == b.ReadingOrder &&
           a.IsStyle == b.IsStyle && a.IsSetFlag == b.IsSetFlag;
}

} // namespace

TGridExcelExport::TGridExcelExport() = default;
TGridExcelExport::~TGridExcelExport() = default;

void TGridExcelExport::SetStringGrid(grid::TStringGrid* grid) {
    FStringGrid = grid;
    if (grid) FGridWorkbook = nullptr;
}

void TGridExcelExport::SetGridWorkbook(grid::TGridWorkbook* view) {
    FGridWorkbook = view;
    if (view) FStringGrid = nullptr;
}

void TGridExcelExport::ExportFile(const std::u16string& FileName, const std::u16string& SheetName) {
    TXlsFile xls(1, true);
    std::u16string ext = FileName.substr(std::min(FileName.rfind(u'.'), FileName.size()));
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool openXml = ext == u".xlsx" || ext == u".xlsm" || ext == u".xltx" || ext == u".xltm";
    // An Open XML workbook starts with that format's default font and theme, as a workbook of
    // tabs does; an xls one with the binary format's.
    if (openXml) xls.NewFile(1, engine::TExcelFileFormat::v2010);
    if (!SheetName.empty()) xls.SetActiveSheetName(SheetName);
    struct TLimits {
        TGridExcelExport& Export;
        ~TLimits() { Export.FRowLimit = 1048576, Export.FColLimit = 16384; }
    } limits{*this};
    if (!openXml) FRowLimit = 65536, FColLimit = 256;
    struct TStreamEnd {
        TGridExcelExport& Export;
        ~TStreamEnd() {
            Export.FStreamWanted = false;
            Export.FStream.reset();
        }
    } streamEnd{*this};
    // The workbook goes to an xlsx file and is dropped: a big grid's cells may skip it.
    FStreamWanted = FStringGrid && openXml;
    // What the actions before freed goes back first: the allocator holds it in spans the export's and
    // the save's buffers mostly do not fit, so kept it would stay resident beside them (in huge pages,
    // faulting in anew what they take costs little).
    ReturnFreeMemory();
    Export(xls);
    FStreamWanted = false;
    if (!FStream) {
        // What the export freed on the way (texts read ahead, grown row arrays) goes back before the
        // save's buffers are taken.
        ReturnFreeMemory();
        xls.SaveFileDefault(FileName);
        return;
    }
    engine::SaveFileWithStreamedRows(xls, FileName, xls.GetActiveSheetIndex(), *FStream);
}

void TGridExcelExport::Export(TXlsFile& xls) {
    if (!FStringGrid && !FGridWorkbook) throw grid::EGridError(u"There is no StringGrid attached.");
    FFormatCache.clear();
    if (!FGridWorkbook) {
        FSheetTot = 1;
        FSheetNum = 1;
        ExportGrid(xls, *FStringGrid);
        return;
    }
    grid::TGridWorkbook& view = *FGridWorkbook;
    const int32_t tabs = view.SheetCount();
    xls.NewFile(tabs, engine::TExcelFileFormat::v2010);
    FFormatCache.clear();
    // Temporary names no tab name can clash with while the sheets are renamed one by one.
    for (int32_t i = 1; i <= tabs; ++i) {
        xls.SetActiveSheetIndex(i);
        xls.SetActiveSheetName(u"_xx_@" + engine::IntToStrPlain(i) + u"__" + engine::IntToStrPlain(i));
    }
    FSheetTot = tabs;
    const int32_t active = view.ActiveSheet();
    struct TRestore {
        grid::TGridWorkbook& View;
        int32_t Active;
        ~TRestore() {
            if (Active >= 0 && Active < View.SheetCount()) View.SetActiveSheet(Active);
        }
    } restore{view, active};
    for (int32_t t = 0; t < tabs; ++t) {
        FSheetNum = t + 1;
        xls.SetActiveSheetIndex(t + 1);
        view.SetActiveSheet(t);
        ExportGrid(xls, view.Grid());
        xls.SetActiveSheetName(view.SheetName(t));
    }
    if (active >= 0 && active < tabs) xls.SetActiveSheetIndex(active + 1);
}

void TGridExcelExport::ExportPrintOptions(TXlsFile& xls, grid::TStringGrid& grid) {
    const auto& ps = grid.PrintSettings;
    xls.SetPrintScale(100);
    xls.SetPrintLandscape(ps.Landscape);
    xls.SetPrintHCentered(ps.Centered);
    const THeaderFooterTexts hf = HeaderFooter(grid);
    xls.SetPageHeader(hf.Header);
    xls.SetPageFooter(hf.Footer);
    // The sheet is named in the formula: a defined name's areas without one stand for no cells.
    const std::u16string titles = PrintTitles(grid, xls.GetSheetName(xls.GetActiveSheetIndex()));
    if (!titles.empty()) xls.SetPrintTitles(titles);
}

std::u16string TGridExcelExport::PrintTitles(const grid::TStringGrid& grid, const std::u16string& sheetName) {
    const auto& ps = grid.PrintSettings;
    const std::u16string sheet = sheetName.empty() ? u"" : engine::TCellAddress::QuoteSheetName(sheetName) + u"!";
    std::u16string titles;
    if (ps.RepeatFixedRows && grid.FixedRows() > 0)
        titles = u"=" + sheet + u"$1:$" + engine::IntToStrPlain(grid.FixedRows());
    if (ps.RepeatFixedCols && grid.FixedCols() > 0) {
        titles += titles.empty() ? u"=" : u", ";
        titles += sheet + u"$A:$" + engine::TCellAddress::EncodeColumn(grid.FixedCols());
    }
    return titles;
}

// The grid's rows being written, and what writing them keeps from row to row.
struct TGridExcelExport::TRowWriting {
    grid::TStringGrid& Grid;
    bool HiddenColumns;
    int32_t FirstRow, FirstCol, ColLimit, Cols;
    // Hidden rows left out move the rows below them up.
    bool SkipHidden;
    int32_t Skipped = 0;
    TUsedPaletteColors Used{};
    TRowBorderArray Borders;
    // The grid's column of the c-th column exported.
    int32_t ColumnOf(int32_t c) const { return HiddenColumns ? c : Grid.RealColIndex(c); }
};

void TGridExcelExport::ExportGrid(TXlsFile& xls, grid::TStringGrid& grid) {
    const TLocationOptions& lo = LocationOptions;
    // With hidden columns exported the stored columns are walked, else the shown ones.
    const int32_t colLimit = ExportOptions.HiddenColumns ? grid.AllColCount() : grid.ColCount();
    CheckSheetLimits(grid, colLimit);
    if (ExportOptions.PrintOptions) ExportPrintOptions(xls, grid);
    xls.SetOutlineSummaryRowsBelowDetail(ExportOptions.SummaryRowsBelowDetail);
    xls.SetOutlineSummaryColsRightOfDetail(ExportOptions.SummaryRowsBelowDetail);
    xls.SetShowGridLines(ExportOptions.ShowGridLines);
    const int32_t firstCol = lo.GridStartCol();
    TRowWriting rows{grid,
                     ExportOptions.HiddenColumns,
                     lo.GridStartRow(),
                     firstCol,
                     colLimit,
                     std::max(colLimit - firstCol, 0),
                     !ExportOptions.HiddenRows && grid.NumHiddenRows() > 0};
    const std::vector<bool> usedByWorkbook = xls.GetUsedPaletteColors();
    for (size_t i = 0; i < rows.Used.size() && i < usedByWorkbook.size(); ++i)
        rows.Used[i] = usedByWorkbook[i];

    grid.ExportNotification(grid::TStringGrid::esExportStart, -1);
    struct TDone {
        grid::TStringGrid& Grid;
        ~TDone() { Grid.ExportNotification(grid::TStringGrid::esExportDone, -1); }
    } done{grid};
    StartLooks(xls, grid);
    rows.Borders.resize(static_cast<size_t>(grid.AllColCount()) + 2);

    const int32_t blockRows = std::max(kPreparedCells / std::max(rows.Cols, 1), 16);
    if (!CanPrepareCells(grid) || rows.Cols == 0 || grid.RowCount() - rows.FirstRow < 2 * blockRows) {
        for (int32_t r = rows.FirstRow; r < grid.RowCount(); ++r)
            ExportRow(xls, rows, r, nullptr);
        return;
    }
    // A big grid saved as xlsx keeps its cells out of the workbook: see TStreamedGrid.
    if (FStreamWanted && !rows.SkipHidden && CanStreamCells(grid, rows.FirstRow, firstCol, colLimit)) StartStream(rows);
    ExportPreparedRows(xls, rows, blockRows);
}

// A grid larger than the sheets of the file format is refused with what the format holds, before
// anything of it (sizes, print titles, cells) is written.
void TGridExcelExport::CheckSheetLimits(const grid::TStringGrid& grid, int32_t colLimit) const {
    const TLocationOptions& lo = LocationOptions;
    if (grid.RowCount() > lo.GridStartRow()) {
        int32_t lastRow = lo.XlsRow(grid.RowCount() - 1);
        if (!ExportOptions.HiddenRows)
            for (int32_t r = lo.GridStartRow(); r < grid.RowCount() && lastRow > FRowLimit; ++r)
                if (grid.IsHiddenRow(r)) --lastRow;
        if (lastRow > FRowLimit) engine::Raise(engine::TEngineError::TooManyRows, {lastRow, FRowLimit});
    }
    if (colLimit > lo.GridStartCol() && lo.XlsCol(colLimit - 1) > FColLimit)
        engine::Raise(engine::TEngineError::TooManyColumns, {lo.XlsCol(colLimit - 1), FColLimit});
}

void TGridExcelExport::StartLooks(TXlsFile& xls, grid::TStringGrid& grid) {
    FLooks.clear();
    FHeldXfs.clear();
    FPlainLooks = !grid.HasAnyCellProperties() && !ExportOptions.HardBorders && !OnGetCellBorderProp;
    FRowFresh = false;
    FTypingDateFormats = TypingDateFormats(DateFormat, TimeFormat);
    FTypedFormats = {};
    const TGridExcelUnits units(xls);
    if (ExportOptions.CellSizes) ExportSizes(xls, grid, units);
    FColXfs.clear();
}

void TGridExcelExport::ExportRow(TXlsFile& xls, TRowWriting& rows, int32_t r, TPreparedCell* prepared) {
    const TLocationOptions& lo = LocationOptions;
    grid::TStringGrid& grid = rows.Grid;
    grid.ExportNotification(grid::TStringGrid::esExportNewRow, r);
    if (rows.SkipHidden && grid.IsHiddenRow(r)) {
        ++rows.Skipped;
        return;
    }
    const int32_t wr = lo.XlsRow(r) - rows.Skipped;
    if (FPlainLooks) {
        FRowXf = xls.GetRowXF(wr);
        FRowFresh = xls.ColCountInRow(wr) == 0;
    }
    for (int32_t c = rows.FirstCol; c < rows.ColLimit; ++c) {
        const int32_t wc = lo.XlsCol(c);
        if (FStream)
            FStreamAt = static_cast<size_t>(r - rows.FirstRow) * static_cast<size_t>(rows.Cols) +
                        static_cast<size_t>(c - rows.FirstCol);
        ExportCell(xls, grid, c, rows.ColumnOf(c), r, wr, wc, rows.Used, rows.Borders,
                   prepared ? prepared + (c - rows.FirstCol) : nullptr);
    }
    if (ExportOptions.Outlines) {
        const int32_t level = grid.GetNodeLevel(r);
        const int32_t span = grid.GetNodeSpan(r);
        if (level >= 0 && level <= 7 && span > 1) xls.SetRowOutlineLevel(wr + 1, wr + span - 1, level);
    }
}

void TGridExcelExport::StartStream(const TRowWriting& rows) {
    const TLocationOptions& lo = LocationOptions;
    FStream = std::make_unique<TStreamedGrid>();
    TStreamedGrid& stream = *FStream;
    stream.Grid = &rows.Grid;
    stream.RawRtf = ExportOptions.RawRTF;
    stream.DateFormats = FTypingDateFormats;
    stream.FirstGridRow = rows.FirstRow;
    stream.GridRows = rows.Grid.RowCount() - rows.FirstRow;
    stream.FirstSheetRow = lo.XlsRow(rows.FirstRow) - 1;
    for (int32_t c = rows.FirstCol; c < rows.ColLimit; ++c) {
        stream.GridCols.push_back(rows.ColumnOf(c));
        stream.SheetCols.push_back(lo.XlsCol(c) - 1);
    }
    stream.AssignCells(static_cast<size_t>(stream.GridRows) * static_cast<size_t>(rows.Cols));
}

// Big grids: the texts are read and typed on worker threads a few blocks of rows ahead, while this
// thread stores them in the workbook in order.
void TGridExcelExport::ExportPreparedRows(TXlsFile& xls, TRowWriting& rows, int32_t blockRows) {
    const grid::TStringGrid& grid = rows.Grid;
    std::vector<std::vector<TPreparedCell>> slots(platform::OrderedBlockSlots());
    std::vector<TTypingMemo> memos(slots.size());
    std::vector<TBlockTexts> texts(FStream ? slots.size() : 0);
    const int32_t count = grid.RowCount() - rows.FirstRow;
    const size_t blocks = static_cast<size_t>((count + blockRows - 1) / blockRows);
    const auto firstOf = [&](size_t block) { return rows.FirstRow + static_cast<int32_t>(block) * blockRows; };
    auto prepare = [&](size_t block, size_t slot) {
        const int32_t first = firstOf(block), last = std::min(first + blockRows, grid.RowCount());
        std::vector<TPreparedCell>& cells = slots[slot];
        cells.resize(static_cast<size_t>(last - first) * static_cast<size_t>(rows.Cols));
        TTypingMemo& memo = memos[slot];
        if (memo.Entries.empty()) memo.Entries.resize(TTypingMemo::kEntries);
        size_t k = 0;
        for (int32_t r = first; r < last; ++r)
            for (int32_t c = rows.FirstCol; c < rows.ColLimit; ++c)
                PrepareCell(grid, rows.ColumnOf(c), r, cells[k++], memo, ExportOptions, FTypingDateFormats);
        if (FStream) texts[slot].Collect(cells);
    };
    auto consume = [&](size_t block, size_t slot) {
        const int32_t first = firstOf(block), last = std::min(first + blockRows, grid.RowCount());
        ExportPreparedBlock(xls, rows, slots[slot].data(), first, last, FStream ? &texts[slot] : nullptr);
    };
    platform::RunOrderedBlocks(blocks, prepare, consume);
}

// The rows first to before last, their cells prepared; texts: the block's distinct texts, when its
// cells are streamed.
void TGridExcelExport::ExportPreparedBlock(TXlsFile& xls, TRowWriting& rows, TPreparedCell* cells, int32_t first,
                                           int32_t last, TBlockTexts* texts) {
    const size_t cols = static_cast<size_t>(rows.Cols);
    if (texts) {
        // The block's distinct texts are looked up ahead of its cells, each brought towards the
        // cache in two steps a few texts before: the slot, then what it names. The texts not noted
        // yet are added by the first cell that holds them, in the cells' order.
        const size_t count = texts->First.size();
        texts->Known.assign(count, TKnownText{});
        const auto hashOf = [&](size_t j) { return cells[texts->First[j]].Hash; };
        for (size_t j = 0; j < count; ++j) {
            if (j + 8 < count) FStream->Prefetch(hashOf(j + 8), 0);
            if (j + 4 < count) FStream->Prefetch(hashOf(j + 4), 1);
            const TPreparedCell& cell = cells[texts->First[j]];
            texts->Known[j].Id = FStream->Find(cell.Text, cell.Hash);
        }
        FBlockTexts = texts->Known.data();
    }
    struct TBlockEnd {
        TKnownText*& Texts;
        ~TBlockEnd() { Texts = nullptr; }
    } blockEnd{FBlockTexts};
    // The shared strings a row looks up are brought towards the cache over the rows before it.
    auto prefetch = [&](int32_t r, int stage) {
        if (r >= last) return;
        const TPreparedCell* row = cells + static_cast<size_t>(r - first) * cols;
        for (size_t k = 0; k < cols; ++k) {
            // The text was written on another thread: its characters are read here soon.
            if (stage == 1 && row[k].Ready) __builtin_prefetch(row[k].Text.data());
            if (!FStream && row[k].SharedText) xls.PrefetchSharedString(row[k].Hash, stage);
        }
    };
    for (int32_t r = first; r < last; ++r) {
        prefetch(r + 3, 0);
        prefetch(r + 2, 1);
        prefetch(r + 1, 2);
        ExportRow(xls, rows, r, cells + static_cast<size_t>(r - first) * cols);
    }
    if (texts) FStream->AddUses(texts->Known);
}

bool TGridExcelExport::CanStreamCells(grid::TStringGrid& grid, int32_t firstRow, int32_t firstCol,
                                      int32_t colLimit) const {
    return CanPrepareCells(grid) && GridCellsStream(grid, firstRow, firstCol, colLimit, ExportOptions);
}

bool TGridExcelExport::CanPrepareCells(grid::TStringGrid& grid) const {
    return FPlainLooks && !OnExportCell && grid.SaveCellKeepsText();
}

void TGridExcelExport::ExportSizes(TXlsFile& xls, grid::TStringGrid& grid, const TGridExcelUnits& units) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t offX = ExportOptions.CellMargins ? 0 : grid.XYOffset.X;
    const int32_t offY = ExportOptions.CellMargins ? 0 : grid.XYOffset.Y;
    // Rows of the grid's default height take the sheet's default height; the others get their own.
    const int32_t defaultHeight = grid.DefaultRowHeight();
    xls.SetDefaultRowHeight(units.PixelsToRowHeight(defaultHeight, offY, grid.DPIScale));
    int32_t w = lo.XlsStartRow();
    const bool anyHidden = grid.NumHiddenRows() > 0;
    for (int32_t r = lo.GridStartRow(); r < grid.RowCount(); ++r, ++w) {
        // A hidden row is written hidden, or left out with the rows after it moving up.
        if (anyHidden && grid.IsHiddenRow(r)) {
            if (ExportOptions.HiddenRows)
                xls.SetRowHidden(w, true);
            else
                --w;
            continue;
        }
        const int32_t h = grid.RowHeights(r);
        if (h != defaultHeight) xls.SetRowHeight(w, units.PixelsToRowHeight(h, offY, grid.DPIScale));
    }
    w = lo.XlsStartCol();
    for (int32_t c = lo.GridStartCol(); c < grid.AllColCount(); ++c) {
        if (grid.IsHiddenColumn(c)) {
            if (!ExportOptions.HiddenColumns) continue;
            xls.SetColHidden(w, true);
        }
        xls.SetColWidth(w, units.PixelsToColWidth(grid.ColWidths(c), offX, grid.DPIScale));
        ++w;
    }
}

void TGridExcelExport::ExportCell(TXlsFile& xls, grid::TStringGrid& grid, int32_t c, int32_t a, int32_t s, int32_t wr,
                                  int32_t wc, TUsedPaletteColors& used, TRowBorderArray& borders,
                                  TPreparedCell* prepared) {
    (void)c;
    const bool base = grid.IsBaseCell(a, s);
    int32_t spanX = 1, spanY = 1;
    if (base) grid.CellSpan(a, s, spanX, spanY);
    if (base && (spanX > 1 || spanY > 1)) {
        xls.MergeCells(wr, wc, wr + spanY - 1, wc + spanX - 1);
        FRowFresh = false;
    }

    // A prepared text stands for the base cell's only; the others have none. A streamed cell's
    // text is read where it was prepared.
    if (prepared && (!prepared->Ready || !base)) prepared = nullptr;
    std::u16string own;
    if (prepared) {
        if (!FStream) own = std::move(prepared->Text);
    } else if (base) {
        own = NormalizeText(grid.SaveCell(a, s), ExportOptions.RawRTF);
    }
    const std::u16string& text = prepared && FStream ? prepared->Text : own;
    // A value read from a workbook that the cell still shows is written as that value, in the
    // format it was shown with: its text is not read back.
    grid::TCellNumber number;
    bool held = false;
    if (prepared) {
        held = prepared->Held;
        number = prepared->HeldValue;
    } else {
        held = base && !grid.CellValues().Empty() && grid.CellValues().Get(a, s, grid.CellView(a, s), number);
    }
    // The text is kept for the link only when it may hold one.
    std::u16string linkText;
    if (prepared ? prepared->MayHoldLink : LinkWanted(text, grid, ExportOptions)) linkText = text;
    if (!FPlainLooks) {
        const TDvrFormat format = OwnLook(xls, grid, a, s, wr, wc, text, used, spanX, spanY, base, borders);
        if (held) {
            WriteHeld(xls, wr, wc, number, text, format);
        } else {
            WriteValue(xls, grid, a, s, wr, wc, std::move(own), format, nullptr);
        }
        if (!linkText.empty()) ExportHyperlink(xls, grid, linkText, wr, wc);
        if (base && ExportOptions.Comments && grid.IsComment(a, s)) ExportComment(xls, grid, a, s, wr, wc);
        if (OnProgress && base) ReportProgress(grid, s);
        return;
    }
    const bool lineBreak =
        ExportOptions.CellFormatting && (prepared ? prepared->LineBreak : text.find(u'\n') != std::u16string::npos);
    TLookMemo* memo = &PlainLook(xls, grid, a, s, wr, wc, text, lineBreak, used, spanX, borders);
    if (held) {
        WriteHeld(xls, wr, wc, number, text, memo->Format, static_cast<int32_t>(memo - FLooks.data()), prepared);
    } else if (FStream) {
        // Nothing watches a streamed export: a format already added keeps its index.
        if (memo->Xf < 0) memo->Xf = FormatIndex(xls, memo->Format);
        FStream->NoteValue(xls, FStreamAt, wr, wc, text, prepared ? prepared->Type : ExportTypeOf(text, ExportOptions),
                           memo->Xf, prepared, FBlockTexts, FTypingDateFormats, FTypedFormats);
    } else {
        WriteValue(xls, grid, a, s, wr, wc, std::move(own), memo->Format, &memo->Xf, prepared);
    }
    if (!linkText.empty()) ExportHyperlink(xls, grid, linkText, wr, wc);
    if (OnProgress && base) ReportProgress(grid, s);
}

TDvrFormat TGridExcelExport::OwnLook(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr,
                                     int32_t wc, const std::u16string& text, TUsedPaletteColors& used, int32_t spanX,
                                     int32_t spanY, bool base, TRowBorderArray& borders) {
    TDvrFormat format = xls.GetEffectiveCellFormat(wr, wc);
    grid::TAlignment ha = grid::TAlignment::taLeftJustify;
    if (ExportOptions.CellFormatting) ha = ExportCellLook(xls, grid, a, s, text, used, spanX - 1, borders, format);
    if (!base || !grid.HasCellProperties(a, s)) return format;
    int32_t blockWidth = 0, blockHeight = 0;
    for (int32_t i = 0; i < spanX; ++i)
        blockWidth += grid.ColWidths(a + i);
    for (int32_t i = 0; i < spanY; ++i)
        blockHeight += grid.RowHeights(s + i);
    bool afterText = false;
    const int32_t width = ExportCellObjects(xls, grid, a, s, wr, wc, PixelsAt96Dpi(blockWidth, grid.DPIScale),
                                            PixelsAt96Dpi(blockHeight, grid.DPIScale), afterText);
    // A picture before left-aligned text or after right-aligned text pushes the text aside.
    if (width > 0 && (afterText ? ha == grid::TAlignment::taRightJustify : ha == grid::TAlignment::taLeftJustify))
        format.Indent = static_cast<uint8_t>(std::min((width + 11) / 12, 250));
    return format;
}

TGridExcelExport::TLookMemo& TGridExcelExport::PlainLook(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s,
                                                         int32_t wr, int32_t wc, const std::u16string& text,
                                                         bool lineBreak, TUsedPaletteColors& used, int32_t spanX,
                                                         TRowBorderArray& borders) {
    // The cell's own format, else its row's, else its column's (as GetEffectiveCellXF finds it,
    // with the row's and the columns' read once).
    int32_t baseXf = FRowFresh ? -1 : xls.GetCellXF(wr, wc);
    if (baseXf < 0) baseXf = FRowXf;
    if (baseXf < 0) {
        if (static_cast<size_t>(wc) >= FColXfs.size()) FColXfs.resize(static_cast<size_t>(wc) + 1, -2);
        int32_t& colXf = FColXfs[static_cast<size_t>(wc)];
        if (colXf == -2) colXf = xls.GetColXF(wc);
        baseXf = colXf;
    }
    if (baseXf < 0) baseXf = xls.GetDefaultXF();
    const bool fixed = s < grid.FixedRows() || a < grid.FixedCols();
    const grid::TAlignment ha = grid.ColumnAlignment(a);
    TLookMemo* memo = nullptr;
    for (TLookMemo& m : FLooks)
        if (m.BaseXf == baseXf && m.Fixed == fixed && m.Ha == ha && m.LineBreak == lineBreak) memo = &m;
    if (memo) return *memo;
    TDvrFormat format = xls.GetFormat(baseXf);
    if (ExportOptions.CellFormatting) ExportCellLook(xls, grid, a, s, text, used, spanX - 1, borders, format);
    FLooks.push_back({baseXf, fixed, ha, lineBreak, std::move(format), -1});
    return FLooks.back();
}

int32_t TGridExcelExport::HeldXf(TXlsFile& xls, const grid::TCellNumber& held, bool lineBreak, TDvrFormat format) {
    using TKind = grid::TCellNumber::TKind;
    // A text of several lines shows them, as typing it would make it.
    if (held.Kind == TKind::Text) {
        if (lineBreak) format.WrapText = true;
        return FormatIndex(xls, format);
    }
    // The text written is the text shown: a format that adds to it (@" kg") would add twice.
    format.Format = grid::CellNumberFormat(held.Format);
    if (!grid::CellNumberFormatIsOwn(held.Format)) return FormatIndex(xls, format);
    // The workbook's own format stays its own, even where a built-in format shows the same text under
    // the current culture (dd/mm/yyyy is the short date of some): a reader elsewhere sees the same.
    xls.AddOwnNumberFormat(format.Format);
    return xls.AddFormat(format);
}

void TGridExcelExport::WriteHeld(TXlsFile& xls, int32_t wr, int32_t wc, const grid::TCellNumber& held,
                                 const std::u16string& text, const TDvrFormat& format, int32_t look,
                                 const TPreparedCell* prepared) {
    using TKind = grid::TCellNumber::TKind;
    const bool lineBreak =
        held.Kind == TKind::Text && (prepared ? prepared->LineBreak : text.find(u'\n') != std::u16string::npos);
    int32_t xf;
    if (look >= 0) {
        // Cells of one look mostly hold values of a few formats: each pair is made once.
        const uint64_t key = (static_cast<uint64_t>(look) << 32) | (static_cast<uint64_t>(held.Format) << 3) |
                             (static_cast<uint64_t>(held.Kind) << 1) | lineBreak;
        const auto found = FHeldXfs.find(key);
        xf = found != FHeldXfs.end() ? found->second
                                     : FHeldXfs.emplace(key, HeldXf(xls, held, lineBreak, format)).first->second;
    } else {
        xf = HeldXf(xls, held, lineBreak, format);
    }
    if (FStream) {
        FStream->NoteHeld(FStreamAt, wc - 1, xf, held, text, prepared, FBlockTexts);
        return;
    }
    switch (held.Kind) {
    case TKind::Number:
        xls.SetCellValue(wr, wc, TCellValue(held.Number), xf);
        break;
    case TKind::Text:
        xls.SetCellValue(wr, wc, TCellValue::CreateString(text), xf);
        break;
    case TKind::Boolean:
        xls.SetCellValue(wr, wc, TCellValue(held.Number != 0), xf);
        break;
    case TKind::Error:
        xls.SetCellValue(wr, wc, TCellValue::CreateError(static_cast<int32_t>(held.Number)), xf);
        break;
    }
}

void TGridExcelExport::ReportProgress(const grid::TStringGrid& grid, int32_t r) {
    const TLocationOptions& lo = LocationOptions;
    TExportProgressEventArgs args = TExportProgressEventArgs::Create(FSheetNum, FSheetTot, r - lo.GridStartRow(),
                                                                     grid.RowCount() - 1 - lo.GridStartRow());
    OnProgress(this, args);
}

int32_t TGridExcelExport::FormatIndex(TXlsFile& xls, const TDvrFormat& format) {
    // Most cells of a grid share a few looks: those are looked up here rather than in the workbook.
    for (size_t i = 0; i < FFormatCache.size(); ++i) {
        if (SameFormat(FFormatCache[i].first, format)) {
            if (i > 0) std::swap(FFormatCache[i], FFormatCache[0]);
            return FFormatCache[0].second;
        }
    }
    const int32_t xf = xls.AddFormat(format);
    if (FFormatCache.size() < 32) {
        FFormatCache.emplace_back(format, xf);
        std::swap(FFormatCache.back(), FFormatCache.front());
    }
    return xf;
}

void TGridExcelExport::WriteValue(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr, int32_t wc,
                                  std::u16string text, const TDvrFormat& format, int32_t* knownXf,
                                  const TPreparedCell* prepared) {
    const int32_t type = prepared ? prepared->Type : ExportTypeOf(text, ExportOptions);

    if (!OnExportCell) {
        // Nothing can change the format: a format already added keeps its index.
        int32_t xf = knownXf && *knownXf >= 0 ? *knownXf : FormatIndex(xls, format);
        if (knownXf) *knownXf = xf;
        if (FStream) {
            FStream->NoteValue(xls, FStreamAt, wr, wc, text, type, xf, prepared, FBlockTexts, FTypingDateFormats,
                               FTypedFormats);
            return;
        }
        WriteTyped(xls, wr, wc, std::move(text), type, DateFormat, TimeFormat, xf,
                   prepared ? &prepared->Typed : nullptr, &FTypedFormats);
        return;
    }
    TExportCellEventArgs args;
    args.GridCol = a;
    args.GridRow = s;
    args.XlsCol = wc;
    args.XlsRow = wr;
    args.Value = TCellValue::CreateString(text);
    args.Format = format;
    args.DateFormat = DateFormat;
    args.TimeFormat = TimeFormat;
    args.ExportType = type;
    OnExportCell(grid, args);

    const int32_t xf = FormatIndex(xls, args.Format);
    if (args.Value.Kind() != engine::TCellValueKind::StringValue) {
        xls.SetCellValue(wr, wc, args.Value, xf);
        return;
    }
    WriteTyped(xls, wr, wc, args.Value.AsStringValue().ToString(), args.ExportType, args.DateFormat, args.TimeFormat,
               xf);
}

std::vector<std::u16string> TGridExcelExport::TypingDateFormats(const std::u16string& dateFormat,
                                                                const std::u16string& timeFormat) {
    std::vector<std::u16string> formats;
    if (!dateFormat.empty()) formats.push_back(dateFormat);
    if (!timeFormat.empty()) formats.push_back(timeFormat);
    if (!dateFormat.empty() && !timeFormat.empty()) formats.push_back(dateFormat + u" " + timeFormat);
    return formats;
}

void TGridExcelExport::WriteAsText(TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t xf) {
    engine::TTypedText text;
    text.Kind = engine::TTypedText::TKind::Text;
    // Several lines show as several lines, as typing the text would make them.
    text.LineFeed = value.find(u'\n') != std::u16string::npos;
    xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(std::move(value)), text, xf);
}

void TGridExcelExport::WriteTyped(TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t type,
                                  const std::u16string& dateFormat, const std::u16string& timeFormat, int32_t xf,
                                  const engine::TTypedText* typed, engine::TTypedTextFormats* formats) {
    switch (type) {
    case TExportType::Formula:
        // Not a formula a workbook holds ("=====", a refused link): the text goes as it stands,
        // rather than failing the whole save.
        if (xls.TryParseFormula(wr, wc, value))
            xls.SetCellValue(wr, wc, TCellValue::CreateFormula(engine::TFormula::Create(value)), xf);
        else
            WriteAsText(xls, wr, wc, std::move(value), xf);
        break;
    case TExportType::Html:
        xls.SetCellFromHtml(wr, wc, xf, value);
        break;
    case TExportType::String:
        if (!value.empty())
            xls.SetCellValue(wr, wc, TCellValue::CreateString(std::move(value)), xf);
        else if (xf != xls.GetDefaultXF())
            xls.SetCellFormat(wr, wc, xf);
        break;
    default: {
        // An empty cell is written only to carry a look of its own.
        if (value.empty()) {
            if (xf != xls.GetDefaultXF()) xls.SetCellFormat(wr, wc, xf);
            break;
        }
        if (typed) {
            xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(std::move(value)), *typed, xf, formats);
            break;
        }
        xls.SetCellFromRichTextWithXF(wr, wc, engine::TRichString::Create(std::move(value)), xf,
                                      TypingDateFormats(dateFormat, timeFormat));
        break;
    }
    }
}

} // namespace sorvelin::bridge
