#pragma once

#include <cstdint>

namespace sorvelin::engine {

// What a typed-in text stands for, read from the text alone (see TXlsFile::ReadTypedText).
struct TTypedText {
    enum class TKind : std::uint8_t { Empty, Text, Number, True, False, Date };
    TKind Kind = TKind::Empty;
    bool FormulaLike = false; // "=..." or "{...}": tried as a formula first, else the kind above
    bool HasPercent = false, HasCurrency = false, HasExponent = false, HasDecimals = false;
    double Number = 0; // the number, or the date
};

} // namespace sorvelin::engine
