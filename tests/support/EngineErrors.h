#pragma once
// The engine errors a test expects of an action, told by their names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine::test {

// The file-format (adapter) error the action raises, none when it raises none; the error's text goes
// to message when one is given.
inline std::optional<TEngineError> AdapterError(const std::function<void()>& action,
                                                std::u16string* message = nullptr) {
    try {
        action();
    } catch (const EDevuRerXlsAdapterException& e) {
        if (message) *message = e.Message();
        return e.Error();
    }
    return std::nullopt;
}

} // namespace sorvelin::engine::test
