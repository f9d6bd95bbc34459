#pragma once
// A colour in CIE 1976 L*a*b*, for finding the palette entry nearest to a colour.
#include <cstdint>

#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

struct TLabColor {
    double L = 0, A = 0, B = 0;
    std::uint8_t Red = 0, Green = 0, Blue = 0;

    static TLabColor FromUIColor(TUIColor color);
    // Squared distance; a move across the zero of the a* or b* axis weighs
    // 100000 times more, so matches stay on the same side of each axis.
    static double Distance(const TLabColor& p, const TLabColor& q);
};

} // namespace sorvelin::engine
