#include "engine/foundation/TableBound.h"

#include <memory>
#include <string>

#include "engine/foundation/DevuRerErrorInfo.h"

namespace sorvelin::engine {

bool TTableBound::Take(std::u16string_view table, std::u16string_view where) {
    if (FCount < FMax) {
        ++FCount;
        return true;
    }
    if (FCount++ == FMax && TraceEnabled())
        TraceError(std::make_unique<TRecoveryDroppedItem>(
            u"More entries than a workbook holds: the rest of the table is left out.", std::u16string(table),
            std::u16string(where)));
    return false;
}

} // namespace sorvelin::engine
