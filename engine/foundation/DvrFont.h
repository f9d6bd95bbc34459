#pragma once
// The font of a cell format or of a rich-text run, copied by value.
#include <cstdint>
#include <string>

#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

// Style bits of TDvrFont::Style.
namespace TDvrFontStyle {
constexpr uint16_t Bold = 1;
constexpr uint16_t Italic = 2;
constexpr uint16_t StrikeOut = 4;
constexpr uint16_t Superscript = 8;
constexpr uint16_t Subscript = 16;
constexpr uint16_t Outline = 32;
constexpr uint16_t Shadow = 64;
constexpr uint16_t Condense = 128;
constexpr uint16_t Extend = 256;
constexpr uint16_t All = 511;
} // namespace TDvrFontStyle
using TDvrFontStyles = uint16_t;

enum class TDvrUnderline : int32_t { None = 0, Single = 1, Double = 2, SingleAccounting = 3, DoubleAccounting = 4 };
enum class TFontScheme : int32_t { None = 0, Minor = 1, Major = 2 };

struct TDvrFont {
    std::u16string Name; // empty: no name given (a run that keeps the cell font)
    int32_t Size20 = 0;  // twips
    TExcelColor Color;
    TDvrFontStyles Style = 0;
    TDvrUnderline Underline = TDvrUnderline::None;
    uint8_t Family = 0;
    uint8_t CharSet = 0;
    TFontScheme Scheme = TFontScheme::None;

    static TDvrFont InitDefault();
    static TDvrFont InitEmpty();
    static TDvrFont Init(std::u16string name, int32_t size20, const TExcelColor& color, TDvrFontStyles style,
                         TDvrUnderline underline, uint8_t family, uint8_t charSet, TFontScheme scheme);

    void Copy(const TDvrFont& source) { *this = source; }
    void Clear() { *this = TDvrFont(); }
    bool NameIsEmpty() const { return Name.empty(); }
    bool HasName() const { return !Name.empty(); }

    // Field by field; the name compares as exact text.
    static bool Equals(const TDvrFont& a, const TDvrFont& b);
    static bool EqualsOperator(const TDvrFont& a, const TDvrFont& b) { return Equals(a, b); }
    static bool NotEquals(const TDvrFont& a, const TDvrFont& b) { return !Equals(a, b); }
    friend bool operator==(const TDvrFont& a, const TDvrFont& b) { return Equals(a, b); }
};

} // namespace sorvelin::engine
