/*
 * Answers the size questions of the unit conversions by forwarding them to the sheet and to its
 * columns, window and workbook globals. Callers count rows and columns from 1, the sheet from 0,
 * so the lookups subtract one. The setters for the cached font width, default column width and
 * formula display change those shared objects, not this one.
 */
#include "engine/model/RowColSize.h"

#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint16_t RowColSizeShowFormulasBit = 0x1;

// A sheet made without workbook globals measures against the default font alone.
TDvrFont RowColSizeDefaultFont(const TSheet& sheet) {
    if (const TWorkbookGlobals* globals = sheet.Globals()) return globals->GetDefaultFont();
    return TDvrFont::InitDefault();
}

} // namespace

std::int32_t RowColSize::DefaultRowHeight(bool automatic) {
    return FSheet.SheetGlobals().GetDefaultRowHeight(RowColSizeDefaultFont(FSheet), automatic);
}

bool RowColSize::IsEmptyRow(std::int32_t row) {
    // Goes by the row record alone, so a row with a record counts as not empty.
    return !FSheet.Cells().HasRowRecord(row - 1);
}

std::int32_t RowColSize::GetRowHeight(std::int32_t row, bool hiddenIsZero) {
    return FSheet.GetRowHeight(row - 1, hiddenIsZero);
}

std::int32_t RowColSize::GetColWidth(std::int32_t col, bool hiddenIsZero) {
    return FSheet.GetColWidth(col - 1, hiddenIsZero);
}

void RowColSize::GetCachedFontWidth(TCachedFontWidth& value) {
    value = FSheet.Globals() ? FSheet.Globals()->CachedFontWidth : TCachedFontWidth();
}

void RowColSize::SetCachedFontWidth(const TCachedFontWidth& value) {
    // Without globals the value is dropped, and the next read gives a default-constructed one
    // again.
    if (TWorkbookGlobals* globals = FSheet.Globals()) globals->CachedFontWidth = value;
}

std::int32_t RowColSize::GetDefaultColWidth() {
    return FSheet.Columns().GetDefaultColWidth();
}

void RowColSize::SetDefaultColWidth(std::int32_t width) {
    FSheet.Columns().SetDefaultColWidth(width);
}

bool RowColSize::GetShowFormulas() {
    const TWindow2Record* window2 = FSheet.Window().Window2();
    // A sheet without a Window2 record reads as not showing formulas, and setting the option there
    // does nothing.
    return window2 && window2->GetOption(RowColSizeShowFormulasBit);
}

void RowColSize::SetShowFormulas(bool value) {
    TWindow2Record* window2 = FSheet.Window().Window2();
    if (window2) window2->SetOption(RowColSizeShowFormulasBit, value);
}

void RowColSize::GetDefaultFont(TDvrFont& font) {
    font = RowColSizeDefaultFont(FSheet);
}

} // namespace sorvelin::engine
