/*
 * Rejects an oversized record when its size is read, not when it is set.
 */
#include "engine/foundation/RecordHeader.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::uint16_t TRecordHeader::GetSize() const {
    if (Size > 8233) RaiseFileInvalid();
    return Size;
}

} // namespace sorvelin::engine
