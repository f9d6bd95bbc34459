#pragma once
// Tokens to the bytes a BIFF8 file stores for a formula: the token stream
// (rgce) followed by the extra data of array constants and memory areas
// (rgbExtra).
#include <cstdint>

#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;

// What the formula belongs to; each kind forbids some tokens.
enum class TFormulaType : std::int32_t { Cell = 0, Name = 1, DataValidation = 2, CondFmt = 3, Chart = 4 };

class TFormulaConvertInternalToBiff8 {
public:
    // data gets rgce followed by rgbExtra; tokenSize the length of rgce (cce).
    // formulaType is a TFormulaType. The workbook's defined names number the
    // "_xlfn." names of future functions; without a workbook they are written as
    // name 0, which is only good for measuring the length.
    static void Convert(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, std::int32_t formulaType,
                        TBytes& data, std::int32_t& tokenSize);
};

} // namespace sorvelin::engine
