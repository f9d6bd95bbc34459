/*
 * Holds the gradient fills of cells: coloured stops plus an angle or four edge positions.
 * Positions and edges pass through one range check before they are stored. Equality and hashing
 * are layered, with the base class handling the gradient type and the stops, and each derived
 * class adding its own numbers. SameGradient extends the comparison to references that may be
 * null.
 */
#include "engine/foundation/ExcelGradient.h"

#include <cmath>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Checked before anything is stored.
double CheckUnit(double value, const char16_t* name) {
    // Written as a negated range test so that NaN, which fails both comparisons, raises too;
    // testing value < 0 or value > 1 would let it through.
    if (!(value >= 0 && value <= 1)) Raise(TEngineError::ParameterOutOfRange, {name, value, 0, 1});
    return value;
}

} // namespace

TGradientStop TGradientStop::Create(const TExcelColor& color, double position) {
    TGradientStop stop;
    stop.SetPosition(position);
    stop.Color = color;
    return stop;
}

void TGradientStop::SetPosition(double position) {
    Position = CheckUnit(position, u"Position");
}

int TGradientStop::CompareTo(const TGradientStop& a, const TGradientStop& b) {
    // Position decides first and the colour only breaks ties, so stops order along the gradient.
    if (int c = CompareDouble(a.Position, b.Position)) return c;
    return TExcelColor::CompareTo(a.Color, b.Color);
}

std::uint32_t TGradientStop::GetHashCode() const {
    return HashValues(Position, Color.GetHashCode());
}

bool TExcelGradient::Equals(const TDevuRerObject& other) const {
    // The cast also accepts derived classes, so the type tag is what keeps a linear gradient from
    // equalling a rectangular one with the same stops.
    const auto* b = dynamic_cast<const TExcelGradient*>(&other);
    if (!b || b->FGradientType != FGradientType) return false;
    // Must come before the loop, which indexes both lists by the length of this one.
    if (FStops.size() != b->FStops.size()) return false;
    for (std::size_t i = 0; i < FStops.size(); ++i)
        if (!TGradientStop::Equals(FStops[i], b->FStops[i])) return false;
    return true;
}

std::uint32_t TExcelGradient::GetGradientHash() const {
    std::uint32_t stops = 0;
    // Each step takes in the hash so far, so the order of the stops counts, as it does in Equals.
    for (const TGradientStop& s : FStops)
        stops = HashValues(stops, s.GetHashCode());
    return HashValues(static_cast<std::int32_t>(FGradientType), stops);
}

bool TExcelLinearGradient::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TExcelLinearGradient*>(&other);
    // The angle is compared exactly, without rounding; the test of b must stay first because it
    // guards the access to b->FAngle.
    return b && TExcelGradient::Equals(other) && FAngle == b->FAngle;
}

std::uint32_t TExcelLinearGradient::GetGradientHash() const {
    return HashValues(TExcelGradient::GetGradientHash(), FAngle);
}

TExcelRectangularGradient::TExcelRectangularGradient(TGradientStops stops, double top, double left, double bottom,
                                                     double right)
    : TExcelGradient(TGradientType::Rectangular, std::move(stops)) {
    // Going through the setters gives the constructor the same range check; with several bad
    // edges, the first in this order is the one reported.
    SetTop(top);
    SetLeft(left);
    SetBottom(bottom);
    SetRight(right);
}

void TExcelRectangularGradient::SetTop(double value) {
    FTop = CheckUnit(value, u"Top");
}
void TExcelRectangularGradient::SetLeft(double value) {
    FLeft = CheckUnit(value, u"Left");
}
void TExcelRectangularGradient::SetBottom(double value) {
    FBottom = CheckUnit(value, u"Bottom");
}
void TExcelRectangularGradient::SetRight(double value) {
    FRight = CheckUnit(value, u"Right");
}

bool TExcelRectangularGradient::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TExcelRectangularGradient*>(&other);
    return b && TExcelGradient::Equals(other) && FTop == b->FTop && FLeft == b->FLeft && FBottom == b->FBottom &&
           FRight == b->FRight;
}

std::uint32_t TExcelRectangularGradient::GetGradientHash() const {
    // Covers the same four edges as Equals; a field added to one must not make equal gradients
    // hash differently.
    return HashValues(TExcelGradient::GetGradientHash(), FTop, FLeft, FBottom, FRight);
}

TExcelGradientRef CreateLinearGradient(const TGradientStops& stops, double angle) {
    return std::make_shared<TExcelLinearGradient>(stops, angle);
}

bool SameGradient(const TExcelGradientRef& a, const TExcelGradientRef& b) {
    // With at least one side null the pointers are compared: two nulls are the same, a null and a
    // gradient are not.
    if (!a || !b) return a == b;
    return a->Equals(*b);
}

} // namespace sorvelin::engine
