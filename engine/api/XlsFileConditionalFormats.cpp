// The conditional formats of the active sheet.
#include "engine/api/XlsFile.h"
#include "engine/features/ConditionalFormat.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

void CheckFormatRanges(const TConditionalFormat& format) {
    for (const TXlsCellRange& range : format.Ranges) {
        if (range.IsNull()) RaiseCoreError(28, {std::u16string(u"nil")});
        TExcelFile::CheckRowAndCol(range.Top, range.Left);
        TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
    }
}

} // namespace

std::int32_t TXlsFile::GetConditionalFormatCount() {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    return list ? list->Count() : 0;
}

void TXlsFile::DeleteConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    list->Delete(index - 1);
}

void TXlsFile::ClearConditionalFormats() {
    CheckActiveSheet();
    if (TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet)) list->Clear();
}

std::int32_t TXlsFile::AddConditionalFormat(const TConditionalFormat& format) {
    CheckActiveSheet();
    CheckFormatRanges(format);
    auto entry = TConditionalFormatDXF::FromPublic(format, TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex},
                                                   BoundGlobals());
    return TConditionalFormatDXFList::Of(*FActiveSheet).Add(std::move(entry));
}

void TXlsFile::SetConditionalFormat(std::int32_t index, const TConditionalFormat& format) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    CheckFormatRanges(format);
    list->SetItem(index - 1, TConditionalFormatDXF::FromPublic(
                                 format, TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex}, BoundGlobals()));
}

TConditionalFormat TXlsFile::GetConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    return list->GetItem(index - 1).ToPublic(TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex}, BoundGlobals());
}

} // namespace sorvelin::engine
