#pragma once
// The shape types of Office Art drawings (0 to 202), the types only DrawingML
// has (1000 to 1047) and "Nil" (4095), with their names.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

enum class TShapeType : std::int32_t {
    NotPrimitive = 0,
    Rectangle = 1,
    RoundRectangle = 2,
    Ellipse = 3,
    Arrow = 13,
    ThickArrow = 14,
    Line = 20,
    TextBox = 202,
    LineInv = 1000,
    Trapezoid2007 = 1047,
    Nil = 4095,
};

// The type's name ("Rectangle", "Star6" ...); empty for a value that is no shape type.
std::u16string ShapeTypeToString(TShapeType value);

} // namespace sorvelin::engine
