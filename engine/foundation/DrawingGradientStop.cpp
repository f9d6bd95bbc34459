/*
 * Orders, hashes and range-checks the small values a gradient fill is built from. Comparisons go
 * field by field and stop at the first difference, with a stop handing its colour to
 * TDrawingColor. Lengths become whole EMU on entry, so later comparison and narrowing work on
 * integers.
 */
#include "engine/foundation/DrawingGradientStop.h"

#include <cstdint>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// No tolerance is applied; a NaN on either side yields 0.
int CompareExact(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

int TDrawingRelativeRect::CompareTo(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b) {
    if (int c = CompareExact(a.Left, b.Left)) return c;
    if (int c = CompareExact(a.Top, b.Top)) return c;
    if (int c = CompareExact(a.Right, b.Right)) return c;
    return CompareExact(a.Bottom, b.Bottom);
}

std::uint32_t TDrawingRelativeRect::GetHashCode() const {
    return HashValues(Left, Top, Right, Bottom);
}

int CompareOptionalRect(const TOptionalRelativeRect& a, const TOptionalRelativeRect& b) {
    // Handles every case with a missing side, so both dereferences below are valid; two absent
    // rectangles are equal.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return TDrawingRelativeRect::CompareTo(*a, *b);
}

bool TryGetValue(const TOptionalRelativeRect& rect, TDrawingRelativeRect& value) {
    value = rect ? *rect : TDrawingRelativeRect();
    return rect.has_value();
}

TDrawingCoordinate TDrawingCoordinate::FromUnit(TDrawingUnit unit, double value) {
    // Indexed by the numeric value of TDrawingUnit, so both must keep the same order; 2.54 cm
    // gives 2.54 * 360000 = 914400, one inch.
    static constexpr double PerUnit[] = {1, 360000, 36000, 914400, 12700, 152400, 152400};
    const auto u = static_cast<std::int32_t>(unit);
    if (u < 0 || u > 6) Raise(TEngineError::InternalError);
    const double emu = RoundValue(value * PerUnit[u]);
    // The limits lie just inside the 64-bit range, keeping the cast defined; the negated test also
    // rejects NaN.
    if (!(emu > -9.2e18 && emu < 9.2e18)) throw EDevuRerException(TEngineError::RangeCheck);
    return TDrawingCoordinate{static_cast<std::int64_t>(emu)};
}

std::int32_t TDrawingCoordinate::ToInt32() const {
    if (Emu < INT32_MIN || Emu > INT32_MAX) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int32_t>(Emu);
}

TDrawingGradientStop TDrawingGradientStop::Create(double position, const TDrawingColor& color) {
    // Written as a negation so that NaN is refused too.
    if (!(position >= 0 && position <= 1)) Raise(TEngineError::ParameterOutOfRange, {u"Position", position, 0, 1});
    return TDrawingGradientStop{position, color};
}

int TDrawingGradientStop::CompareTo(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
    if (int c = CompareDouble(a.Position, b.Position)) return c;
    return TDrawingColor::CompareTo(a.Color, b.Color);
}

std::uint32_t TDrawingGradientStop::GetHashCode() const {
    // Positions in 0..1 round to 0 or 1, so the colour does most of the spreading.
    return HashValues(RoundValue(Position), Color.GetHashCode());
}

} // namespace sorvelin::engine
