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

} // namespace sorvelin::engine
