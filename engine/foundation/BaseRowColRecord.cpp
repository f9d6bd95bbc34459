/*
 * Shifts a zero-based index by an offset and raises an error when it leaves its bounds.
 */
#include "engine/foundation/BaseRowColRecord.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::int32_t TBaseRowColRecord::CheckRowShift(std::int32_t value, std::int32_t n, std::int32_t limit,
                                              TEngineError message) {
    // Added in 64 bits, so two large 32-bit values cannot wrap past the check below.
    const std::int64_t result = static_cast<std::int64_t>(value) + n;
    if (result < 0 || result > limit) Raise(message, {result + 1, static_cast<std::int64_t>(limit) + 1});
    return static_cast<std::int32_t>(result);
}

} // namespace sorvelin::engine
