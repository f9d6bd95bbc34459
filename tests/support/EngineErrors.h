#pragma once
// The engine errors a test expects of an action, told by their message number.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine::test {

// The message number of the file-format (adapter) error the action raises, -1 when it raises none; the
// error's text goes to message when one is given.
inline std::int32_t AdapterCode(const std::function<void()>& action, std::u16string* message = nullptr) {
    try {
        action();
    } catch (const EDevuRerXlsAdapterException& e) {
        if (message) *message = e.Message();
        return e.ErrorCode();
    }
    return -1;
}

} // namespace sorvelin::engine::test
