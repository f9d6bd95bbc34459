#pragma once
// Tokens to the bytes a BIFF8 file stores for a formula: the token stream
// (rgce) followed by the extra data of array constants and other tokens that
// carry it (rgbExtra).
#include <cstdint>

#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;

class TFormulaConvertInternalToBiff8 {
public:
    // data gets rgce followed by rgbExtra; tokenSize the length of rgce.
    // formulaType: 0 cell, 1 shared or array, 2 data validation and names.
    static void Convert(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, std::int32_t formulaType,
                        TBytes& data, std::int32_t& tokenSize);
};

} // namespace sorvelin::engine
