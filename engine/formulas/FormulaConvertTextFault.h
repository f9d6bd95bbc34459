#pragma once
// What is wrong with a formula text, held rather than raised: the error's name and the arguments of
// its message. The parser stops at the first one and hands it back; a caller that wants the exception
// raises it, and gets the text a raise at that point would have had.
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

struct TParseFault {
    TEngineError Error = TEngineError::InternalError;
    std::vector<TMessageArg> Args;

    TParseFault() = default;
    TParseFault(TEngineError error, std::initializer_list<TMessageArg> args) : Error(error), Args(args) {}

    std::u16string Message() const { return FormatMessage(Error, std::span<const TMessageArg>(Args)); }
    [[noreturn]] void Raise() const { engine::Raise(Error, std::span<const TMessageArg>(Args)); }
};

} // namespace sorvelin::engine
