#pragma once
// Optional values of the model (line widths, font parts ...) are std::optional;
// reading one that is absent raises the engine's plain exception, not the
// standard library's.
#include <optional>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

[[noreturn]] void RaiseNullableHasNoValue();

template <class T> const T& NullableValue(const std::optional<T>& value) {
    if (!value) RaiseNullableHasNoValue();
    return *value;
}

} // namespace sorvelin::engine
