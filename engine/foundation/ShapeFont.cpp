/*
 * Compares, hashes and creates theme font references; Equals and GetHashCode read the same two
 * fields and have to change together.
 */
#include "engine/foundation/ShapeFont.h"

#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

bool TShapeFont::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TShapeFont*>(&other);
    return b && b->FFontIndex == FFontIndex && TDrawingColor::Equals(b->FColor, FColor);
}

std::int32_t TShapeFont::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(FFontIndex, FColor.GetHashCode()));
}

// The match is exact and case-sensitive, so "Minor" gives 0 just as an empty attribute does.
std::int32_t TShapeFont::FontIndexFromXml(std::u16string_view idx) {
    return idx == u"minor" ? 1 : (idx == u"major" ? 2 : 0);
}

IShapeFont CreateShapeFont(std::int32_t fontIndex, const TDrawingColor& color) {
    return std::make_shared<TShapeFont>(fontIndex, color);
}

} // namespace sorvelin::engine
