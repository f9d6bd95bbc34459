/*
 * Answers the size questions of the anchor conversions from one sheet and its workbook globals,
 * and uses those answers to measure a shape. The conversions count rows and columns from 1 and the
 * sheet from 0, so the lookups here subtract 1. ShapeExtentOnSheet finds the shape's anchor
 * record, shifts its indexes and lets the anchor compute the size through a temporary
 * TSheetRowColSize.
 */
#include "engine/drawing/SheetRowColSize.h"

#include "engine/drawing/ClientAnchor.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/foundation/DevuRerException.h"

#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

std::int32_t TSheetRowColSize::DefaultRowHeight(bool automatic) {
    return FSheet.SheetGlobals().GetDefaultRowHeight(FGlobals.GetDefaultFont(), automatic);
}

// A row is empty when the sheet holds no record for it, whatever its height.
bool TSheetRowColSize::IsEmptyRow(std::int32_t row) {
    return !FSheet.Cells().HasRowRecord(row - 1);
}

std::int32_t TSheetRowColSize::GetRowHeight(std::int32_t row, bool hiddenIsZero) {
    return FSheet.GetRowHeight(row - 1, hiddenIsZero);
}

std::int32_t TSheetRowColSize::GetColWidth(std::int32_t col, bool hiddenIsZero) {
    return FSheet.GetColWidth(col - 1, hiddenIsZero);
}

void TSheetRowColSize::GetCachedFontWidth(TCachedFontWidth& value) {
    value = FGlobals.CachedFontWidth;
}

// Stored in the workbook globals, so the value outlives this object and is shared by the
// workbook's sheets.
void TSheetRowColSize::SetCachedFontWidth(const TCachedFontWidth& value) {
    FGlobals.CachedFontWidth = value;
}

std::int32_t TSheetRowColSize::GetDefaultColWidth() {
    return FSheet.Columns().GetDefaultColWidth();
}

void TSheetRowColSize::GetDefaultFont(TDvrFont& font) {
    font = FGlobals.GetDefaultFont();
}

} // namespace sorvelin::engine

namespace sorvelin::engine {

bool ShapeExtentOnSheet(const TEscherContainerRecord* shape, const TSheet* sheet, TShapeExtent& extent) {
    // Returning here or at the anchor check leaves the extent as the caller passed it.
    if (!shape || !sheet || !sheet->Globals()) return false;
    const TEscherImageAnchorRecord* record = nullptr;
    // Stops at the first anchor among the direct children.
    for (std::int32_t i = 0; i < shape->Children().Count() && !record; ++i)
        record = dynamic_cast<const TEscherImageAnchorRecord*>(shape->Children().GetItem(i));
    if (!record || record->InChartSheet()) return false;
    // The records count rows and columns from 0, the conversions from 1.
    const TClientAnchor a = record->GetAnchor();
    const TClientAnchor anchor = TClientAnchor::CreateFull(false, a.AnchorType, a.Row1 + 1, a.GetDy1(), a.Col1 + 1,
                                                           a.GetDx1(), a.Row2 + 1, a.GetDy2(), a.Col2 + 1, a.GetDx2());
    TSheetRowColSize sizes(*sheet, *sheet->Globals());
    try {
        // If the second calculation throws, the pixel sizes are already filled in, so the handler
        // resets the whole extent.
        anchor.GetSizeInPixels(sizes, extent.Height, extent.Width);
        extent.HeightInTwips = anchor.GetHeightInTwips(sizes);
    } catch (const Exception&) {
        // Without font metrics (a program that set up none) the shape is saved as it is held.
        extent = TShapeExtent();
        return false;
    }
    return true;
}

} // namespace sorvelin::engine
