#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::engine {

// What a typed-in text stands for, read from the text alone (see TXlsFile::ReadTypedText).
struct TTypedText {
    enum class TKind : std::uint8_t { Empty, Text, Number, True, False, Date };
    TKind Kind = TKind::Empty;
    bool FormulaLike = false; // "=..." or "{...}": tried as a formula first, else the kind above
    bool HasPercent = false, HasCurrency = false, HasExponent = false, HasDecimals = false;
    double Number = 0;     // the number, or the date
    bool LineFeed = false; // a text holding a line feed: it shows wrapped
    // The built-in number format a date gets, from the separators it was typed with, where the
    // cell's own format does not show it as typed.
    std::int32_t DateFormatId = 0;
};

// The number formats typing has chosen, remembered across the cells of a caller that changes no
// cell format meanwhile (it may add formats): which cell format a cell format becomes with another
// number format, and which number format a cell format shows.
struct TTypedTextFormats {
    struct TChosen {
        std::int32_t Xf;
        std::u16string NumberFormat;
        std::int32_t Result;
    };
    std::vector<TChosen> Chosen;
    std::vector<std::pair<std::int32_t, std::u16string>> Shown;
};

} // namespace sorvelin::engine
