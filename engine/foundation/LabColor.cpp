#include "engine/foundation/LabColor.h"

#include <cmath>

namespace sorvelin::engine {

namespace {

double F(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
}

} // namespace

TLabColor TLabColor::FromUIColor(TUIColor color) {
    const double r = SrgbToLinear(color.R() / 255.0);
    const double g = SrgbToLinear(color.G() / 255.0);
    const double b = SrgbToLinear(color.B() / 255.0);
    const double x = 0.412453 * r + 0.357580 * g + 0.180423 * b;
    const double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
    const double z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
    TLabColor lab;
    lab.L = 116 * F(y) - 16;
    lab.A = 500 * (F(x / 0.9505) - F(y));
    lab.B = 200 * (F(y) - F(z / 1.089));
    lab.Red = color.R();
    lab.Green = color.G();
    lab.Blue = color.B();
    return lab;
}

double TLabColor::Distance(const TLabColor& p, const TLabColor& q) {
    const double wa = p.A * q.A <= 0 ? 100000 : 1;
    const double wb = p.B * q.B <= 0 ? 100000 : 1;
    const double dl = p.L - q.L, da = p.A - q.A, db = p.B - q.B;
    return dl * dl + da * da * wa + db * db * wb;
}

} // namespace sorvelin::engine
