#pragma once
// The engine's exception. Every failure inside the engine is raised as an EDevuRerException
// carrying the name of its error (EngineErrors.h); callers that tell failures apart decide by
// that name, or by the kind the name belongs to (IsEngineMessage, IsCoreError, IsAdapterError).
#include "engine/foundation/EngineErrors.h"

#include <cstdint>
#include <exception>
#include <string>

namespace sorvelin::engine {

// The error's name and its message in UTF-16 (what() gives it in UTF-8).
class EDevuRerException : public std::exception {
public:
    // The error's own text, from its template without arguments.
    explicit EDevuRerException(TEngineError error);
    // A text made for this raise (the template with its arguments, or more words around it).
    EDevuRerException(TEngineError error, std::u16string message);
    TEngineError Error() const noexcept { return FError; }
    const std::u16string& Message() const noexcept { return FMessage; }
    // The number of a core or adapter error in its table; 0 for the others.
    std::int32_t ErrorCode() const noexcept { return ErrorNumber(FError); }
    // The token a TokenNotAdjusted error names; 0 for every other error.
    std::uint8_t Token() const noexcept { return FToken; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

    // TokenNotAdjusted for this token.
    static EDevuRerException TokenNotAdjusted(std::uint8_t token);

private:
    TEngineError FError;
    std::u16string FMessage;
    std::string FUtf8;
    std::uint8_t FToken = 0;
};

// The engine's code spells its one exception so.
using Exception = EDevuRerException;

} // namespace sorvelin::engine
