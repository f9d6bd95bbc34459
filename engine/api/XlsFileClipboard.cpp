// A range copied out as tab-separated text or as a one-range xls workbook,
// either pasted in at a cell, and the subtotal builder.
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Stream.h"
#include "engine/model/CellList.h"

namespace sorvelin::engine {

namespace {

// The insert mode Subtotal uses for its new rows; its row arithmetic relies on everything from the
// insert point moving down by one.
constexpr std::int32_t ShiftRowsDown = 2;

// Tests each edge on its own against the sheet limits, counting from 1. It does not compare Top
// with Bottom or Left with Right.
void CheckCorners(const TXlsCellRange& range) {
    if (range.Top < 1 || range.Top > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {range.Top});
    if (range.Bottom < 1 || range.Bottom > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {range.Bottom});
    if (range.Left < 1 || range.Left > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {range.Left});
    if (range.Right < 1 || range.Right > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {range.Right});
}

std::u16string A1(std::int32_t row, std::int32_t col) {
    return TCellAddress::Create(row, col).CellRef();
}

} // namespace

// Writes the range to the stream in the asked format. A null stream ends the call before the range
// is checked, and an unhandled format writes nothing. The recalculation comes first so that both
// formats carry current results.
void TXlsFile::CopyToClipboardFormat(std::int32_t format, const TXlsCellRange& range, TStream* stream) {
    if (!stream) return;
    CheckCorners(range);
    Recalc(false);
    switch (format) {
    case 0: {
        // UTF-16 without a byte-order mark.
        TStringWriter text;
        ExportText(text, range, u'\t', true);
        std::vector<std::uint8_t> bytes;
        bytes.reserve(text.Text().size() * 2);
        for (char16_t c : text.Text()) {
            // Low byte first: U+20AC is written as AC 20.
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        break;
    }
    case 1: {
        // The range alone, from A1 of a workbook of one sheet.
        TXlsFile clip(1, true);
        clip.InsertAndCopyRange(range, 1, 1, 1, 0, TRangeCopyMode::All, this, FImpl->ActiveSheetIndex(), false);
        clip.SaveStream(*stream, TFileFormats::Xls, u'\t', EncodingOrUtf8(nullptr));
        break;
    }
    default:
        break; // rendered pictures are not made here
    }
}

// Loads the stream into a scratch workbook, trims its first sheet to the used area, then copies
// that to the target cell. All changes on the way, to the filter and the formulas, are made to the
// scratch copy. A chart sheet or a sheet without cells pastes nothing.
void TXlsFile::PasteFromClipboardFormat(std::int32_t row, std::int32_t col, std::int32_t insertMode, TStream& stream,
                                        bool valuesOnly) {
    CheckRowAndCol(row, col);
    TXlsFile source;
    source.OpenStreamDefault(stream);
    Recalculation().SetNeedsRecalc(true);
    if (source.GetSheetCount() < 1) return;
    source.SetActiveSheetIndex(1);
    TSheet& first = TXlsFileInside::Workbook(source).Sheets().GetItem(0);
    if (source.GetActiveSheetIsChart() || first.Cells().GetCount() == 0) return;
    const std::int32_t rows = source.GetRowCount();
    const std::int32_t cols = source.GetCellColCount();
    if (rows < 1 || cols < 1) return;
    // The used area: from the first row and column holding a cell.
    std::int32_t top = rows, left = cols;
    for (std::int32_t r = 1; r <= rows; ++r)
        if (source.ColCountInRow(r) > 0) {
            top = std::min(top, r);
            left = std::min(left, source.ColFromIndex(r, 1));
        }
    const TXlsCellRange used = TXlsCellRange::Create(top, left, rows, cols);
    // The filter has to fit the copied area. One whose row lies above it is removed; otherwise its
    // columns are clipped, so a filter on B5:F5 over C5:D7 becomes C5:D5.
    if (source.HasAutoFilter()) {
        const TXlsCellRange filter = source.GetAutoFilterRange();
        if (filter.IsNull() || filter.Top < used.Top)
            source.RemoveAutoFilter();
        else
            source.SetAutoFilter(filter.Top, std::max(filter.Left, used.Left), std::min(filter.Right, used.Right));
    }
    // Must precede the copy, so that results arrive at the target in place of formulas.
    if (valuesOnly) TXlsFileInside::Workbook(source).ConvertFormulasToValues(0, false);
    InsertAndCopyRange(used, row, col, 1, insertMode, TRangeCopyMode::All, &source, 1, false);
}

// Parses tab-separated text, with double quotes around fields, into a scratch sheet from A1 and
// copies its used area to the target. A null text returns before the workbook is marked for
// recalculation.
void TXlsFile::PasteFromTextClipboardFormat(std::int32_t row, std::int32_t col, const std::u16string* text,
                                            std::int32_t insertMode) {
    CheckRowAndCol(row, col);
    if (!text) return;
    Recalculation().SetNeedsRecalc(true);
    TXlsFile source(1, true);
    TStringReader reader(*text);
    source.ImportText(reader, 1, 1, u'\t', u'"', {}, {});
    const std::int32_t rows = source.GetRowCount();
    const std::int32_t cols = source.GetColCount();
    if (rows > 0 && cols > 0)
        InsertAndCopyRange(TXlsCellRange::Create(1, 1, rows, cols), row, col, 1, insertMode, TRangeCopyMode::All,
                           &source, 1, false);
    else
        SetActiveSheetIndex(FImpl->ActiveSheetIndex());
}

// ---- subtotals ----

std::u16string TXlsFile::GetSubtotalFunctionName(std::int32_t function) {
    // Folds 101 to 111 onto 1 to 11, so 103 is named Count like 3. 9 and any unlisted number fall
    // through to Total.
    switch (function % 100) {
    case 1:
        return u"Average";
    case 2:
    case 3:
        return u"Count";
    case 4:
        return u"Max";
    case 5:
        return u"Min";
    case 6:
        return u"Product";
    case 7:
        return u"StdDev";
    case 8:
        return u"StdDevp";
    case 10:
        return u"Var";
    case 11:
        return u"Varp";
    default:
        return u"Total";
    }
}

// Adds a total row below each run of equal values in groupCol, then an optional grand total. Only
// neighbouring rows are compared, so the data should be sorted by that column: a value that comes
// back later starts a new group. A null range means A1 to the last used row and column.
void TXlsFile::Subtotal(const TXlsCellRange& range, std::int32_t groupCol, std::int32_t function,
                        const std::vector<std::int32_t>& totalCols, const TSubtotalLabelEvent& label,
                        const std::u16string& grandTotalLabel, const TSubtotalFormats& formats) {
    CheckActiveSheet();
    TXlsCellRange area = range.IsNull() ? TXlsCellRange::Create(1, 1, GetRowCount(), GetColCount()) : range;
    CheckCorners(area);
    CheckRowAndCol(area.Top, groupCol);
    for (std::int32_t c : totalCols)
        CheckRowAndCol(area.Top, c);
    const std::u16string functionText = IntToStrInv(function);
    // For function 9, rows 2 to 4 and column 3 the cell gets =Subtotal(9, C2:C4). Its format comes
    // from the same column of styleRow, passed through valueFormat when one is given.
    auto writeTotals = [&](std::int32_t totalRow, std::int32_t first, std::int32_t last, std::int32_t styleRow,
                           const std::function<std::int32_t(std::int32_t)>& valueFormat) {
        for (std::int32_t c : totalCols) {
            std::int32_t xf = GetCellXF(styleRow, c);
            if (valueFormat) xf = valueFormat(xf);
            SetCellFromString(
                totalRow, c,
                TRichString::Create(u"=Subtotal(" + functionText + u", " + A1(first, c) + u":" + A1(last, c) + u")"),
                xf, {});
        }
    };
    // Mode None with no source copies nothing, so this only opens an empty row across the full
    // sheet width.
    auto insertRow = [&](std::int32_t at) {
        InsertAndCopyRange(TXlsCellRange::Create(at, 1, at, MaxColCount()), at, 1, 1, ShiftRowsDown,
                           TRangeCopyMode::None, nullptr, 0, false);
    };

    std::int32_t inserted = 0;
    std::int32_t groupStart = area.Top;
    TCellValue groupValue = GetCellValueNoXF(groupStart, groupCol);
    std::int32_t row = area.Top + 1;
    std::int32_t lastTotal = 0;
    // An empty group cell ends the work, even with filled rows below it. With X in rows 2 to 4 and
    // Y in row 5, the first total goes into row 5, Y moves to row 6 and its total goes into row 7.
    while (!groupValue.IsEmpty()) {
        // Each total row pushes the rest of the area down, so the lower bound grows by the number
        // inserted.
        while (row <= area.Bottom + inserted && GetCellValueNoXF(row, groupCol) == groupValue)
            ++row;
        const std::int32_t last = row - 1;
        lastTotal = row;
        insertRow(row);
        ++inserted;
        if (formats.TotalRow) SetRowXF(row, formats.TotalRow(GetRowXF(last), groupValue), false);
        writeTotals(row, groupStart, last, last, formats.TotalValue);
        std::int32_t labelXF = GetCellXF(last, groupCol);
        if (formats.TotalLabel) labelXF = formats.TotalLabel(labelXF);
        const std::u16string shown = GetFormattedCellText(last, groupCol);
        const std::u16string text =
            label ? label(*this, last, groupCol, groupValue, shown) : shown + u" " + GetSubtotalFunctionName(function);
        // Written after the totals, so when groupCol is also among totalCols the label replaces
        // the formula there.
        SetCellValue(row, groupCol, TCellValue(text), labelXF);
        SetRowOutlineLevel(groupStart, last, 2);
        groupStart = row + 1;
        row = groupStart + 1;
        // Checked before the next read, or a filled cell just under the area would start another
        // group.
        if (groupStart > area.Bottom + inserted) break;
        groupValue = GetCellValueNoXF(groupStart, groupCol);
    }
    // lastTotal is still 0 when the first group cell was empty, and there is nothing to sum up.
    if (grandTotalLabel.empty() || lastTotal == 0) return;
    const std::int32_t grand = lastTotal + 1;
    insertRow(grand);
    if (formats.GrandTotalRow) SetRowXF(grand, formats.GrandTotalRow(GetRowXF(grand - 1), TCellValue()), false);
    // The range takes in the group totals as well; SUBTOTAL skips cells that hold subtotals
    // themselves, so nothing is counted twice.
    writeTotals(grand, area.Top, grand - 1, grand - 1, formats.GrandTotalValue);
    std::int32_t labelXF = GetCellXF(grand - 1, groupCol);
    if (formats.GrandTotalLabel) labelXF = formats.GrandTotalLabel(labelXF);
    SetCellValue(grand, groupCol, TCellValue(grandTotalLabel), labelXF);
    // Detail rows already stand at level 2. Rows still at 0, such as the group totals, go to level
    // 1, which nests them under the grand total; the grand total row itself is left out.
    for (std::int32_t r = area.Top; r < grand; ++r)
        if (GetRowOutlineLevel(r) == 0) SetRowOutlineLevel(r, r, 1);
}

} // namespace sorvelin::engine
