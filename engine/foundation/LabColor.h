#pragma once
// Colours in CIE 1976 L*a*b*, for finding the palette entry nearest to a colour.
#include <cstdint>

#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

// A colour in L*a*b* with the bytes it was computed from.
struct TLabColor {
    double L = 0, A = 0, B = 0; // L from 0 (black) to 100 (white)
    std::uint8_t Red = 0, Green = 0, Blue = 0;

    void Clear() { *this = TLabColor(); }
};

// The colour's red, green and blue (its alpha is not looked at) in L*a*b*.
void ColorToLab(TUIColor color, TLabColor& lab);
TLabColor ColorToLab(TUIColor color);
// sRGB bytes to L*a*b* (D65 white, reference Z 1.089).
void RgbToLab(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& l, double& a, double& b);
// sRGB bytes to CIE XYZ.
void RgbToXyz(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& x, double& y, double& z);
// The CIE companding function.
double LabF(double t);
// Squared distance; a move across the zero of the a* or b* axis weighs
// 100000 times more, so matches stay on the same side of each axis.
double LabDistance(const TLabColor& p, const TLabColor& q);

} // namespace sorvelin::engine
