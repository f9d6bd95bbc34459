#pragma once
// Small helpers of the token tests.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine::test {

// A new owned token as a list holds it.
template <class T, class... TArgs> TTokenPtr Owned(TArgs&&... args) {
    return TTokenPtr(std::make_unique<T>(std::forward<TArgs>(args)...).release());
}

template <class... T> std::vector<TTokenPtr> Tokens(T&&... tokens) {
    std::vector<TTokenPtr> v;
    (v.push_back(std::move(tokens)), ...);
    return v;
}

// The engine error an action raises, none when it raises none.
inline std::optional<TEngineError> CoreErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

} // namespace sorvelin::engine::test
