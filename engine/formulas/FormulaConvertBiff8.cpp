// Formula bytes are not converted yet: the converters come with their own
// change. Until then both directions fail loudly instead of writing or reading
// something wrong.
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

void TFormulaConvertInternalToBiff8::Convert(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                             std::int32_t formulaType, TBytes& data, std::int32_t& tokenSize) {
    throw EDevuRerException(u"Formulas cannot be written as BIFF8 bytes yet.");
}

std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::ParseRelative(IFormulaWorkbook* names,
                                                                                TFunctionCache* cache, bool shared,
                                                                                std::int32_t byteCount,
                                                                                std::int32_t position,
                                                                                std::span<const std::uint8_t> data) {
    throw EDevuRerException(u"BIFF8 formula bytes cannot be read yet.");
}

} // namespace sorvelin::engine
