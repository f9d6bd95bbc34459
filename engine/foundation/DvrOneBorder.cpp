#include "engine/foundation/DvrOneBorder.h"

#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Colour equality and hash under which every automatic colour is the same
// colour. They belong with the colour record; they live here until it has them.
bool SameColor(const TExcelColor& a, const TExcelColor& b) {
    if (a.IsAutomatic()) return b.IsAutomatic();
    return TExcelColor::Equals(a, b);
}

std::uint32_t ColorHashIgnoringAutomatic(const TExcelColor& c) {
    if (c.IsAutomatic()) return 6473;
    const double tint = RoundTo8Digits(c.Tint);
    const auto type = static_cast<std::int32_t>(c.ColorType);
    switch (c.ColorType) {
    case TColorType::RGB:
        return HashValues(type, static_cast<std::int64_t>(c.RGB), tint);
    case TColorType::Theme:
        return HashValues(type, static_cast<std::int32_t>(c.Theme), tint);
    case TColorType::Indexed:
        return HashValues(type, c.Index, tint);
    case TColorType::Automatic:
        break;
    }
    return HashValues(type, static_cast<std::int32_t>(c.AutomaticKind), tint);
}

} // namespace

bool TDvrOneBorder::Equals(const TDvrOneBorder& a, const TDvrOneBorder& b) {
    if (a.Style == 0 && b.Style == 0) return true;
    return a.Style == b.Style && SameColor(a.Color, b.Color);
}

std::int32_t TDvrOneBorder::GetHashCode() const {
    if (Style == 0) return static_cast<std::int32_t>(HashValues(std::int32_t{0}));
    return static_cast<std::int32_t>(HashValues(Style, ColorHashIgnoringAutomatic(Color)));
}

} // namespace sorvelin::engine
