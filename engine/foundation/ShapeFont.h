#pragma once
// A shape's font reference (DrawingML "fontRef"): which theme font, in which colour.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DrawingColor.h"

namespace sorvelin::engine {

class TShapeFont;
using IShapeFont = std::shared_ptr<TShapeFont>;

class TShapeFont : public TRefCountObject {
public:
    // 0 none, 1 the theme's minor font, 2 its major font.
    TShapeFont(std::int32_t fontIndex, const TDrawingColor& color) : FFontIndex(fontIndex), FColor(color) {}

    IShapeFont Clone() const { return std::make_shared<TShapeFont>(FFontIndex, FColor); }
    std::int32_t GetFontIndex() const { return FFontIndex; }
    void SetFontIndex(std::int32_t value) { FFontIndex = value; }
    const TDrawingColor& GetColor() const { return FColor; }
    void SetColor(const TDrawingColor& value) { FColor = value; }

    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

    // The font index of an "idx" attribute: "minor" 1, "major" 2, anything else 0.
    static std::int32_t FontIndexFromXml(std::u16string_view idx);

private:
    std::int32_t FFontIndex;
    TDrawingColor FColor;
};

IShapeFont CreateShapeFont(std::int32_t fontIndex, const TDrawingColor& color);

} // namespace sorvelin::engine
