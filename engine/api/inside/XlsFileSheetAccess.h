#pragma once
// The sheets the workbook object's operations act on, checked the same way by
// every operation: NoOpenFile without an open workbook, SheetNumberInvalid
// for a sheet outside the workbook.
#include <cstdint>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

class TDeletedRanges;
class TUndoSteps;

// Flags the names that the formulas of the workbook use, the sheets
// firstSkipped..firstSkipped+skipCount-1 (0-based) left out.
void FlagReferencedNames(TWorkbook& workbook, TDeletedRanges& deleted, std::int32_t firstSkipped = -1,
                         std::int32_t skipCount = 0);
// Formulas of the workbook follow the names the record says were deleted.
void RenumberNames(TWorkbook& workbook, TDeletedRanges& deleted);

// The comments of the sheet's cells inside the range (0-based) go, with their boxes.
void DeleteCommentsInRange(TSheet& sheet, const TXlsCellRange& range);

// For an xls save: every group of option buttons shows the button its linked cell's value selects, and
// the outer shadow in the DrawingML effects of a shape becomes its Office Art shadow. What they change
// goes back through undo.
void SelectOptionButtonsFromLinkedCells(TXlsFile& file, TUndoSteps& undo);
void ShadowsFromEffects(TXlsFile& file, TUndoSteps& undo);

inline TSheet& ActiveSheetOf(TXlsFile& file) {
    file.CheckActiveSheet();
    return TXlsFileInside::Workbook(file).Sheets().GetItem(file.GetActiveSheetIndex() - 1);
}

inline TSheet& SheetOf(TXlsFile& file, std::int32_t sheet) {
    file.CheckActiveSheet();
    file.CheckSheetIndex(sheet);
    return TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1);
}

} // namespace sorvelin::engine
