/*
 * Converts sRGB bytes through linear light and XYZ to L*a*b*, and measures how far apart two such
 * colours are.
 */
#include "engine/foundation/LabColor.h"

#include <cmath>

namespace sorvelin::engine {

double LabF(double t) {
    // Near black a straight line replaces the cube root, whose slope grows without bound there.
    // LabF(0) is 16/116, which makes L come out as 0.
    return t <= 0.008856 ? 7.787 * t + 16.0 / 116.0 : std::pow(t, 1.0 / 3.0);
}

void RgbToXyz(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& x, double& y, double& z) {
    const double r = SrgbToLinear(red / 255.0);
    const double g = SrgbToLinear(green / 255.0);
    const double b = SrgbToLinear(blue / 255.0);
    x = 0.412453 * r + 0.35758 * g + 0.180423 * b;
    y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
}

void RgbToLab(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& l, double& a, double& b) {
    double x = 0, y = 0, z = 0;
    RgbToXyz(red, green, blue, x, y, z);
    // Dividing by the white point brings white to about 1 on each axis, so L is 116 - 16 = 100.
    const double fx = LabF(x / 0.9505);
    const double fy = LabF(y / 1.0);
    const double fz = LabF(z / 1.089);
    l = 116 * fy - 16;
    a = 500 * (fx - fy);
    b = 200 * (fy - fz);
}

void ColorToLab(TUIColor color, TLabColor& lab) {
    lab.Clear();
    RgbToLab(color.R(), color.G(), color.B(), lab.L, lab.A, lab.B);
    lab.Red = color.R();
    lab.Green = color.G();
    lab.Blue = color.B();
}

TLabColor ColorToLab(TUIColor color) {
    TLabColor lab;
    ColorToLab(color, lab);
    return lab;
}

double LabDistance(const TLabColor& p, const TLabColor& q) {
    // A product of 0 also counts as crossing: 0 against 2 adds 4 * 100000 = 400000.
    const double wa = p.A * q.A <= 0 ? 100000 : 1;
    const double wb = p.B * q.B <= 0 ? 100000 : 1;
    const double dl = q.L - p.L, da = q.A - p.A, db = q.B - p.B;
    return dl * dl + da * da * wa + db * db * wb;
}

} // namespace sorvelin::engine
