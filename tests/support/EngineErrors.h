#pragma once
// The engine errors a test expects of an action, told by their names.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

// A failed expectation prints the error's name.
inline void PrintTo(TEngineError error, std::ostream* os) {
    switch (error) {
#define SORVELIN_ENGINE_ERROR_PRINT(name, table, number)                                                               \
    case TEngineError::name:                                                                                           \
        *os << #name;                                                                                                  \
        return;
        SORVELIN_ENGINE_ERRORS(SORVELIN_ENGINE_ERROR_PRINT)
#undef SORVELIN_ENGINE_ERROR_PRINT
    }
    *os << "TEngineError(" << static_cast<std::int32_t>(error) << ")";
}

} // namespace sorvelin::engine

namespace sorvelin::engine::test {

// The engine error the action raises, none when it raises none; the error's text goes to message
// when one is given. Other exceptions pass on.
inline std::optional<TEngineError> ErrorOf(const std::function<void()>& action, std::u16string* message = nullptr) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        if (message) *message = e.Message();
        return e.Error();
    }
    return std::nullopt;
}

// The file-format (adapter) error the action raises, none when it raises none; other engine errors
// pass on.
inline std::optional<TEngineError> AdapterError(const std::function<void()>& action,
                                                std::u16string* message = nullptr) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        if (message) *message = e.Message();
        return e.Error();
    }
    return std::nullopt;
}

// Whether an engine error of a kind was raised, for EXPECT_ENGINE_ERROR_KIND.
inline bool CoreErrorRaised(std::optional<TEngineError> error) {
    return error && IsCoreError(*error);
}
inline bool AdapterErrorRaised(std::optional<TEngineError> error) {
    return error && IsAdapterError(*error);
}
inline bool EngineMessageRaised(std::optional<TEngineError> error) {
    return error && IsEngineMessage(*error);
}
inline bool EngineErrorRaised(std::optional<TEngineError> error) {
    return error.has_value();
}

} // namespace sorvelin::engine::test

// The statement raises the engine error of that name.
#define EXPECT_ENGINE_ERROR(statement, error) EXPECT_EQ(::sorvelin::engine::test::ErrorOf([&] { statement; }), error)
#define ASSERT_ENGINE_ERROR(statement, error) ASSERT_EQ(::sorvelin::engine::test::ErrorOf([&] { statement; }), error)
// The statement raises an engine error of the kind the predicate above tells.
#define EXPECT_ENGINE_ERROR_KIND(statement, raised)                                                                    \
    EXPECT_PRED1(::sorvelin::engine::test::raised, ::sorvelin::engine::test::ErrorOf([&] { statement; }))
