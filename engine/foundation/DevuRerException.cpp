#include "engine/foundation/DevuRerException.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

Exception::Exception(TEngineError error) : Exception(error, FormatMessage(error)) {}

Exception::Exception(TEngineError error, std::u16string message)
    : FError(error), FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

// The unsupported-token error names an unsupported token; it is what the user sees if
// no caller translates the exception.
ETokenException::ETokenException(std::uint8_t token)
    : EDevuRerXlsAdapterException(
          TEngineError::FormulaTokenUnsupported,
          FormatMessage(TEngineError::FormulaTokenUnsupported, {TMessageArg(static_cast<std::int32_t>(token))})),
      FToken(token) {}

} // namespace sorvelin::engine
