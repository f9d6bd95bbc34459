#pragma once
// The outer shadow of a shape's DrawingML effects and the Office Art shadow
// options that a binary file keeps, each made from the other.
#include <cstdint>

#include "engine/foundation/DrawingColor.h"

namespace sorvelin::engine {

class IValueWorkbook;
class TEscherOPTRecord;

// The colour's alpha: the value of its last alpha transform, 1 without one (not clamped).
double ColorAlpha(const TDrawingColor& color);

struct TOuterShadow {
    // How far the shadow lies from the shape (EMU) and towards where (degrees, clockwise from the right).
    std::int64_t Distance = 0;
    double Direction = 0;
    // The colour with its alpha; opaque without one.
    TDrawingColor Color;
};

// Turns the shape's shadow on: an offset shadow of the colour and opacity, moved by the distance in the
// direction. Theme colours are resolved through the workbook.
void SetOuterShadowOptions(TEscherOPTRecord& options, const TOuterShadow& shadow, IValueWorkbook* workbook);
// The options SetOuterShadowOptions sets.
extern const std::int32_t OuterShadowOptionIds[5];

// The shape's shadow as an outer shadow: its offset as distance and direction, its colour with its opacity as
// alpha. False when the shadow is off, or embossed or engraved (drawn inside the shape, which an outer shadow
// cannot be).
bool GetOuterShadowOptions(const TEscherOPTRecord& options, IValueWorkbook* workbook, TOuterShadow& shadow);

} // namespace sorvelin::engine
