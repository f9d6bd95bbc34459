#pragma once
// The tokens of formula bytes stored in a BIFF8 file.
#include <cstdint>
#include <memory>
#include <span>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;

class TFormulaConvertBiff8ToInternal {
public:
    // byteCount bytes of rgce from position in data, followed by their rgbExtra;
    // relative references become offsets (shared formulas, data validations).
    static std::unique_ptr<TParsedTokenList> ParseRelative(IFormulaWorkbook* names, TFunctionCache* cache, bool shared,
                                                           std::int32_t byteCount, std::int32_t position,
                                                           std::span<const std::uint8_t> data);
};

} // namespace sorvelin::engine
