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
    if (TWorkbookGlobals* source = sheetInfo->SourceGlobals) {
        info.SourceReferences = &source->References();
        info.SourceNames = &source->Names();
        info.SourceSheetCount = source->GetSheetCount();
    }
    if (TWorkbookGlobals* dest = sheetInfo->DestGlobals) {
        info.DestReferences = &dest->References();
        info.DestSheetCount = dest->GetSheetCount();
        if (sheetInfo->IsCrossWorkbook() && sheetInfo->SourceGlobals) info.CopyTarget = sheetInfo;
    }
    return info;
}

std::int32_t TSheetInfo::CopyExternSheet(std::int32_t externSheet) const {
    return DestGlobals ? DestGlobals->References().CopyRef(externSheet, *this) : -1;
}

std::int32_t TSheetInfo::CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex) const {
    return DestGlobals ? DestGlobals->References().CopyExternNameRef(externSheet, nameIndex, *this) : externSheet;
}

IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals) {
    ICellWorkbook* workbook = globals ? globals->GetWorkbookObject() : nullptr;
    return workbook ? workbook->GetFormulaWorkbook() : nullptr;
}

} // namespace sorvelin::engine
