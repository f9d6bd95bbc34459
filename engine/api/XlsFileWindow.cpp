// How the active sheet is shown: views and zoom, display options of its
// window, tab colour, selection, scrolling, and frozen or split panes.
#include <algorithm>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetExtRecord.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

// WINDOW2 option bits.
constexpr std::uint16_t ShowFormulasBit = 0x1;
constexpr std::uint16_t ShowGridLinesBit = 0x2;
constexpr std::uint16_t ShowHeadersBit = 0x4;
// Set when zeros are shown, the opposite sense of GetHideZeroValues and SetHideZeroValues.
constexpr std::uint16_t WindowShowZerosBit = 0x10;
// While this bit is set, the colour index stored in the record is ignored.
constexpr std::uint16_t DefaultGridColorBit = 0x20;
constexpr std::uint16_t RightToLeftBit = 0x40;
// The bits that callers may read and set. Bits 0x8, 0x100, 0x200 and 0x400, which BIFF uses for
// frozen panes and for the selected and active state of the sheet, are left out, so changing
// options cannot disturb them.
constexpr std::uint16_t SheetOptionsMask = 0x8F7;
// The palette's first entry has BIFF colour index 8.
constexpr std::int32_t PaletteIndexOffset = 7;

} // namespace

// The way in for the window methods below: it checks that a sheet is active and makes sure the
// window has its WINDOW2 record. Getters come through here too, so even reading can call for that
// record.
TWindow& TXlsFile::TImpl::ActiveWindow() {
    File.CheckActiveSheet();
    TWindow& window = FActiveSheet->Window();
    window.EnsureWindow2(FActiveSheet->GetSheetType());
    return window;
}

TWindow2Record& TXlsFile::TImpl::ActiveWindow2() {
    // Dereferenced without a test because ActiveWindow has just ensured that the record exists.
    return *ActiveWindow().Window2();
}

std::int32_t TXlsFile::GetSheetZoom() {
    return FImpl->ActiveWindow().GetZoom();
}

void TXlsFile::SetSheetZoom(std::int32_t zoom) {
    FImpl->ActiveWindow().SetZoom(zoom);
}

TSheetView TXlsFile::GetSheetView() {
    return FImpl->ActiveWindow().GetSheetView();
}

void TXlsFile::SetSheetView(const TSheetView& view) {
    FImpl->ActiveWindow().SetSheetView(view);
}

TExcelColor TXlsFile::GetSheetTabColor() {
    CheckActiveSheet();
    // Gives null both when the sheet has no such record and when it is of another type; either way
    // the colour is automatic.
    const auto* ext = dynamic_cast<const TSheetExtRecord*>(FImpl->ActiveSheet()->SheetExt());
    return ext ? ext->GetColor() : TExcelColor::Automatic();
}

void TXlsFile::SetSheetTabColor(const TExcelColor& color) {
    CheckActiveSheet();
    // Automatic is stored as having no record at all, which GetSheetTabColor reads back as
    // automatic.
    if (color.IsAutomatic()) {
        FImpl->ActiveSheet()->SetSheetExt(nullptr);
        return;
    }
    // An existing record is changed in place rather than replaced, so whatever else it holds
    // stays.
    if (auto* ext = dynamic_cast<TSheetExtRecord*>(FImpl->ActiveSheet()->SheetExt()))
        ext->SetColor(color);
    else
        FImpl->ActiveSheet()->SetSheetExt(TRecordPtr(TSheetExtRecord::CreateWithColor(color).release()));
}

std::int32_t TXlsFile::GetSheetOptions() {
    return FImpl->ActiveWindow2().GetOptions() & SheetOptionsMask;
}

void TXlsFile::SetSheetOptions(std::int32_t options) {
    TWindow2Record& window2 = FImpl->ActiveWindow2();
    // Takes the bits inside the mask from the caller and the others from the record. With 0x6B6
    // stored and options of 0x4, 0x600 is kept and the result is 0x604.
    window2.SetOptions(
        static_cast<std::uint16_t>((window2.GetOptions() & ~SheetOptionsMask) | (options & SheetOptionsMask)));
}

bool TXlsFile::GetSheetRightToLeft() {
    return (GetSheetOptions() & RightToLeftBit) != 0;
}

void TXlsFile::SetSheetRightToLeft(bool value) {
    const std::int32_t options = GetSheetOptions();
    // Reads all the options first, because SetSheetOptions replaces every bit of the mask and not
    // just this one.
    SetSheetOptions(value ? options | RightToLeftBit : options & ~RightToLeftBit);
}

bool TXlsFile::GetShowGridLines() {
    return FImpl->ActiveWindow2().GetOption(ShowGridLinesBit);
}

void TXlsFile::SetShowGridLines(bool value) {
    FImpl->ActiveWindow2().SetOption(ShowGridLinesBit, value);
}

bool TXlsFile::GetShowRowAndColHeaders() {
    return FImpl->ActiveWindow2().GetOption(ShowHeadersBit);
}

void TXlsFile::SetShowRowAndColHeaders(bool value) {
    FImpl->ActiveWindow2().SetOption(ShowHeadersBit, value);
}

bool TXlsFile::GetShowFormulaText() {
    return FImpl->ActiveWindow2().GetOption(ShowFormulasBit);
}

void TXlsFile::SetShowFormulaText(bool value) {
    FImpl->ActiveWindow2().SetOption(ShowFormulasBit, value);
}

bool TXlsFile::GetHideZeroValues() {
    // Answers false when no sheet is active, instead of going on to the check in ActiveWindow.
    if (FImpl->ActiveSheetIndex() < 1) return false;
    return !FImpl->ActiveWindow2().GetOption(WindowShowZerosBit);
}

void TXlsFile::SetHideZeroValues(bool value) {
    // Inverted, because the record's bit says that zeros are shown.
    FImpl->ActiveWindow2().SetOption(WindowShowZerosBit, !value);
}

TExcelColor TXlsFile::GetGridLinesColor() {
    TWindow2Record& window2 = FImpl->ActiveWindow2();
    // The colour index is the 16-bit word at byte 6, so a record shorter than 8 bytes has none to
    // read.
    if (window2.GetOption(DefaultGridColorBit) || window2.DataSize() < 8) return TExcelColor::Automatic();
    // Stored index 8 is palette entry 1, hence the 7 taken off here and added back in
    // SetGridLinesColor.
    return TExcelColor::FromIndex(window2.GetWord(6) - PaletteIndexOffset);
}

void TXlsFile::SetGridLinesColor(const TExcelColor& color) {
    TWindow2Record& window2 = FImpl->ActiveWindow2();
    // A record too short for a colour word is left alone and the call does nothing.
    if (window2.DataSize() < 8) return;
    std::int32_t index = 0;
    // Each case gives an index on the palette's own count, as 7 is added once for all of them
    // below. Automatic is therefore 0x40 less 7, which is 57 here and 64 in the record. A colour
    // that is not indexed becomes the nearest palette entry.
    if (color.ColorType == TColorType::Indexed)
        index = color.GetIndex();
    else if (color.IsAutomatic())
        index = 0x40 - PaletteIndexOffset;
    else
        index = NearestColorIndex(TExcelColor::ToUIColorWithDefault(color, this, TUIColor::FromArgbValue(0xFF000000)));
    window2.SetWord(6, static_cast<std::uint16_t>(index + PaletteIndexOffset));
    // Without this the default-colour bit would hide the index just written.
    window2.SetOption(DefaultGridColorBit, false);
}

// Checks and converts every range before the window is touched, so one bad range raises and leaves
// the present selection as it was.
void TXlsFile::SetSelection(std::span<const TXlsCellRange> ranges) {
    CheckActiveSheet();
    std::vector<TXlsCellRange> zeroBased;
    // An empty list selects A1, written as 0, 0 because the window counts from 0.
    if (ranges.empty()) zeroBased.push_back(TXlsCellRange::Create(0, 0, 0, 0));
    for (const TXlsCellRange& range : ranges) {
        if (range.IsNull()) Raise(TEngineError::InvalidRange, {std::u16string()});
        if (range.Top < 1 || range.Top > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {range.Top});
        if (range.Left < 1 || range.Left > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {range.Left});
        if (range.Bottom < 1 || range.Bottom > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {range.Bottom});
        if (range.Right < 1 || range.Right > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {range.Right});
        zeroBased.push_back(TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1));
    }
    TWindow& window = FImpl->ActiveWindow();
    // Only the active pane's selection is set, and GetSelection reads that same pane.
    window.Selection().SetPaneSelection(window.GetActivePane(), zeroBased, -1, -1, 0);
}

std::vector<TXlsCellRange> TXlsFile::GetSelection() {
    TWindow& window = FImpl->ActiveWindow();
    std::vector<TXlsCellRange> ranges = window.Selection().GetPaneSelection(window.GetActivePane());
    // A pane with no stored selection is reported as A1, so the result is never empty.
    if (ranges.empty()) return {TXlsCellRange::Create(1, 1, 1, 1)};
    for (TXlsCellRange& range : ranges)
        range = TXlsCellRange::Create(range.Top + 1, range.Left + 1, range.Bottom + 1, range.Right + 1);
    return ranges;
}

void TXlsFile::ScrollWindow(std::int32_t pane, std::int32_t row, std::int32_t col) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    // Callers count rows and columns from 1 and the window from 0; GetWindowScroll adds the 1
    // back.
    FImpl->ActiveWindow().SetFirstVisibleCell(pane, row - 1, col - 1);
}

TCellAddress TXlsFile::GetWindowScroll(std::int32_t pane) {
    const TCellAddress first = FImpl->ActiveWindow().GetFirstVisibleCell(pane);
    return TCellAddress::Create(first.Row + 1, first.Col + 1);
}

// The cell is the first one that still scrolls, so B3 freezes two rows and one column. An unset
// cell gives zero rows and columns, the same as A1.
void TXlsFile::FreezePanes(const TCellAddress& cell) {
    CheckActiveSheet();
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    if (cell.IsSet) {
        CheckRowAndCol(cell.Row, cell.Col);
        rows = cell.Row - 1;
        cols = cell.Col - 1;
    }
    FImpl->ActiveWindow().FreezePanes(rows, cols);
}

TCellAddress TXlsFile::GetFrozenPanes() {
    const TCellAddress frozen = FImpl->ActiveWindow().GetFrozenPanes();
    // Turns the counts back into the first scrolling cell: two rows and one column give B3, and
    // none of either gives A1.
    return TCellAddress::Create(frozen.Row + 1, frozen.Col + 1);
}

void TXlsFile::SplitWindow(std::int32_t x, std::int32_t y) {
    // Passed on as they are, with no shift by one, since these are not cell positions.
    FImpl->ActiveWindow().SplitWindow(x, y);
}

TPoint TXlsFile::GetSplitWindow() {
    TPoint point;
    FImpl->ActiveWindow().GetSplitWindow(point.X, point.Y);
    return point;
}

} // namespace sorvelin::engine
