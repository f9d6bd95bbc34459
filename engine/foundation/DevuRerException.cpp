#include "engine/foundation/DevuRerException.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

EDevuRerException::EDevuRerException(TEngineError error) : EDevuRerException(error, FormatMessage(error)) {}

EDevuRerException::EDevuRerException(TEngineError error, std::u16string message)
    : FError(error), FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

// Its text names the token; it is what the user sees if no caller translates the error.
EDevuRerException EDevuRerException::TokenNotAdjusted(std::uint8_t token) {
    EDevuRerException e(TEngineError::TokenNotAdjusted,
                        FormatMessage(TEngineError::TokenNotAdjusted, {TMessageArg(static_cast<std::int32_t>(token))}));
    e.FToken = token;
    return e;
}

} // namespace sorvelin::engine
