#include "engine/foundation/Nullable.h"

namespace sorvelin::engine {

void RaiseNullableHasNoValue() {
    throw Exception(u"Invalid operation, Nullable type has no value");
}

} // namespace sorvelin::engine
