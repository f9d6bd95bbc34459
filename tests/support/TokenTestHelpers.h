#pragma once
// Small helpers of the token tests.
#include <functional>
#include <memory>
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

// The number of the core message an action raises, -1 when it raises none.
inline int32_t CoreErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

} // namespace sorvelin::engine::test
