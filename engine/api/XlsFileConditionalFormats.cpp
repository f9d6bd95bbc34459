// The conditional formats of the active sheet.
#include "engine/api/XlsFile.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/model/Sheet.h"

namespace sorvelin::engine {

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

} // namespace sorvelin::engine
