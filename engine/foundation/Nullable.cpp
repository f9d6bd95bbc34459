/*
 * Throws the engine's NullableEmpty exception for NullableValue when its optional is empty.
 */
#include "engine/foundation/Nullable.h"

namespace sorvelin::engine {

void RaiseNullableHasNoValue() {
    throw Exception(TEngineError::NullableEmpty);
}

} // namespace sorvelin::engine
