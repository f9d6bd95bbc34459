/*
 * Builds font values and compares them field by field; InitDefault passes through Init, while
 * InitEmpty sets just what differs from a zero-filled font.
 */
#include "engine/foundation/DvrFont.h"

namespace sorvelin::engine {

TDvrFont TDvrFont::InitDefault() {
    // Size20 counts twentieths of a point, so 200 is 10 points.
    return Init(u"Arial", 200, TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic), 0, TDvrUnderline::None, 0, 0,
                TFontScheme::None);
}

TDvrFont TDvrFont::InitEmpty() {
    TDvrFont f;
    // A cleared font has size 0, so the -1 makes Equals tell an empty font from a cleared one.
    f.Size20 = -1;
    f.Color = TExcelColor::Automatic();
    return f;
}

TDvrFont TDvrFont::Init(std::u16string name, int32_t size20, const TExcelColor& color, TDvrFontStyles style,
                        TDvrUnderline underline, uint8_t family, uint8_t charSet, TFontScheme scheme) {
    TDvrFont f;
    f.Name = std::move(name);
    f.Size20 = size20;
    f.Color = color;
    f.Style = style;
    f.Underline = underline;
    f.Family = family;
    f.CharSet = charSet;
    f.Scheme = scheme;
    return f;
}

bool TDvrFont::Equals(const TDvrFont& a, const TDvrFont& b) {
    return a.Name == b.Name && a.Size20 == b.Size20 && TExcelColor::Equals(a.Color, b.Color) && a.Style == b.Style &&
           a.Underline == b.Underline && a.Family == b.Family && a.CharSet == b.CharSet && a.Scheme == b.Scheme;
}

} // namespace sorvelin::engine
