#include "engine/model/FormulaSheetInfo.h"

#include "engine/model/CellWorkbook.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

TArrangeSheetInfo ArrangeSheetInfoOf(const TSheetInfo* sheetInfo) {
    TArrangeSheetInfo info;
    if (!sheetInfo) return info;
    info.InsSheet = sheetInfo->InsSheet;
    info.FormulaSheet = sheetInfo->SourceFormulaSheet;
    info.DestSheet = sheetInfo->DestFormulaSheet;
    info.DestWorkbook = FormulaWorkbookOf(sheetInfo->DestGlobals);
    if (sheetInfo->SourceGlobals) info.SourceSheetCount = sheetInfo->SourceGlobals->GetSheetCount();
    return info;
}

IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals) {
    ICellWorkbook* workbook = globals ? globals->GetWorkbookObject() : nullptr;
    return workbook ? workbook->GetFormulaWorkbook() : nullptr;
}

} // namespace sorvelin::engine
