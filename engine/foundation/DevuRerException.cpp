#include "engine/foundation/DevuRerException.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

Exception::Exception(std::u16string message) : FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

// The unsupported-token error names an unsupported token; it is what the user sees if
// no caller translates the exception.
ETokenException::ETokenException(std::uint8_t token)
    : EDevuRerXlsAdapterException(
          FormatMessage(TEngineError::FormulaTokenUnsupported, {TMessageArg(static_cast<std::int32_t>(token))}),
          ErrorNumber(TEngineError::FormulaTokenUnsupported)),
      FToken(token) {}

ERangeError::ERangeError() : Exception(u"Range check error") {}

EArgumentOutOfRangeException::EArgumentOutOfRangeException() : Exception(u"Index out of bounds") {}

} // namespace sorvelin::engine
