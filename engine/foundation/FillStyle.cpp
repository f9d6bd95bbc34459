/*
 * Implements the fills of a drawing style: comparing, hashing, copying and recolouring them, and
 * building the built-in fills. A fill may hold a placeholder colour, which ReplacePlaceholder
 * swaps for a real one in a newly created fill, leaving the shared original as it was. Ordering
 * goes by fill type first and then by the fields of the concrete class. TFillStyleList keeps fills
 * by index, hands them out recoloured, and can tell whether its entries match the built-in fills
 * made at the end.
 */
#include "engine/foundation/FillStyle.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// False sorts before true: (true, false) gives 1, (false, true) gives -1.
int FillStyleCompareBool(bool a, bool b) {
    return a == b ? 0 : (a ? 1 : -1);
}

std::uint32_t ColorHash(const TDrawingColor& color) {
    return color.GetHashCode();
}

TDrawingColor ReplaceColor(const TDrawingColor& color, const TDrawingColor& replacement) {
    return TDrawingColor::ReplacePlaceholder(color, replacement);
}

// Builds the placeholder colour with transforms attached, in the order listed, so that a built-in
// gradient can vary one colour that is not known until the placeholder is replaced.
TDrawingColor Placeholder(std::initializer_list<TColorTransform> transforms) {
    return TDrawingColor::WithTransforms(PlaceholderColor(), TColorTransformArray(transforms));
}

TColorTransform Tint(double v) {
    return TColorTransform::Create(TColorTransformType::Tint, v);
}
TColorTransform Shade(double v) {
    return TColorTransform::Create(TColorTransformType::Shade, v);
}
TColorTransform SatMod(double v) {
    return TColorTransform::Create(TColorTransformType::SatMod, v);
}

TDrawingGradientStop Stop(double position, std::initializer_list<TColorTransform> transforms) {
    return TDrawingGradientStop::Create(position, Placeholder(transforms));
}

} // namespace

// The theme colour None serves as the marker for "colour to be filled in later"; the built-in
// fills below all start from it.
TDrawingColor PlaceholderColor() {
    return TDrawingColor::FromTheme(TThemeColor::None);
}

// ---- the base ----

int TFillStyle::CompareTo(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TFillStyle*>(&other);
    if (!b) return -1;
    // Unequal types settle the order here, so CompareFields may cast the other fill to its own
    // class without checking. That holds only while each fill type belongs to one class.
    if (int c = CompareInt(static_cast<std::int32_t>(FFillType), static_cast<std::int32_t>(b->FFillType))) return c;
    return CompareFields(*b);
}

// Compares type and exact class but no fields. A fill class with fields has to override it, as the
// solid, pattern and gradient fills do, or two different fills would count as equal.
bool TFillStyle::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TFillStyle*>(&other);
    return b && b->FFillType == FFillType && typeid(*b) == typeid(*this);
}

// ---- solid ----

TFillStyleRef TSolidFill::ReplacePlaceholder(const TDrawingColor& color) const {
    return CreateSolidFill(ReplaceColor(FColor, color));
}

bool TSolidFill::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TSolidFill*>(&other);
    return b && TDrawingColor::Equals(FColor, b->FColor);
}

// Hashes the same colour that Equals compares, plus the fill type, so equal fills give equal
// hashes. A field added to Equals may be left out here, but one ignored by Equals must not be
// added.
std::int32_t TSolidFill::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(GetFillType()), ColorHash(FColor)));
}

int TSolidFill::CompareFields(const TFillStyle& other) const {
    return TDrawingColor::CompareTo(FColor, static_cast<const TSolidFill&>(other).FColor);
}

// ---- pattern ----

TFillStyleRef TPatternFill::ReplacePlaceholder(const TDrawingColor& color) const {
    // Either colour may hold the placeholder, so both are passed through; the pattern is carried
    // over unchanged.
    return CreatePatternFill(ReplaceColor(FForeColor, color), ReplaceColor(FBackColor, color), FPattern);
}

bool TPatternFill::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TPatternFill*>(&other);
    return b && TDrawingColor::Equals(FForeColor, b->FForeColor) && TDrawingColor::Equals(FBackColor, b->FBackColor) &&
           FPattern == b->FPattern;
}

std::int32_t TPatternFill::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(GetFillType()), ColorHash(FForeColor),
                                                ColorHash(FBackColor), static_cast<std::int32_t>(FPattern)));
}

// Foreground decides first, then background, then the numeric value of the pattern; a later field
// counts only when the earlier ones tie.
int TPatternFill::CompareFields(const TFillStyle& other) const {
    const auto& b = static_cast<const TPatternFill&>(other);
    if (int c = TDrawingColor::CompareTo(FForeColor, b.FForeColor)) return c;
    if (int c = TDrawingColor::CompareTo(FBackColor, b.FBackColor)) return c;
    return CompareInt(static_cast<std::int32_t>(FPattern), static_cast<std::int32_t>(b.FPattern));
}

// ---- gradient definitions ----

int TDrawingGradientDef::CompareTo(const TDrawingGradientDef& other) const {
    // Orders by kind alone. The derived versions call this first and cast the other definition
    // only when it returns 0, which keeps a linear gradient from being read as a path gradient.
    return CompareInt(static_cast<std::int32_t>(Kind()), static_cast<std::int32_t>(other.Kind()));
}

bool TDrawingGradientDef::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TDrawingGradientDef*>(&other);
    return b && b->Kind() == Kind();
}

int TDrawingLinearGradient::CompareTo(const TDrawingGradientDef& other) const {
    if (int c = TDrawingGradientDef::CompareTo(other)) return c;
    const auto& b = static_cast<const TDrawingLinearGradient&>(other);
    if (int c = CompareDouble(Angle, b.Angle)) return c;
    return FillStyleCompareBool(Scaled, b.Scaled);
}

// The cast yields null for another kind of definition and for unrelated objects, so both simply
// compare unequal.
bool TDrawingLinearGradient::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TDrawingLinearGradient*>(&other);
    return b && b->Angle == Angle && b->Scaled == Scaled;
}

std::int32_t TDrawingLinearGradient::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(Kind()), Angle, Scaled));
}

int TDrawingPathGradient::CompareTo(const TDrawingGradientDef& other) const {
    if (int c = TDrawingGradientDef::CompareTo(other)) return c;
    const auto& b = static_cast<const TDrawingPathGradient&>(other);
    // The rectangle is optional, hence the helper instead of a direct comparison; the path shape
    // only breaks a tie.
    if (int c = CompareOptionalRect(FillToRect, b.FillToRect)) return c;
    return CompareInt(static_cast<std::int32_t>(Path), static_cast<std::int32_t>(b.Path));
}

bool TDrawingPathGradient::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TDrawingPathGradient*>(&other);
    return b && b->FillToRect == FillToRect && b->Path == Path;
}

// A missing rectangle contributes 0, so the hash is defined without one.
std::int32_t TDrawingPathGradient::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(Kind()),
                                                FillToRect ? FillToRect->GetHashCode() : 0u,
                                                static_cast<std::int32_t>(Path)));
}

// ---- gradient fill ----

TGradientFill::TGradientFill(const TOptionalRelativeRect& tileRect, bool rotateWithShape, TFlipMode flip,
                             std::unique_ptr<TDrawingGradientDef> gradientDef, TDrawingGradientStops stops)
    : TFillStyle(TFillStyleType::GradientFill), FTileRect(tileRect), FRotateWithShape(rotateWithShape), FFlip(flip),
      FGradientDef(std::move(gradientDef)), FStops(std::move(stops)) {
    // Equals, CompareFields and GetHashCode walk the stops by index and rely on this order. The
    // sort is stable, so stops the comparer ranks as equal keep the order in which they were
    // given.
    std::stable_sort(FStops.begin(), FStops.end(), TDrawingGradientStopComparer());
}

// The definition is owned through a unique_ptr and has to be cloned, since two fills cannot share
// it; a null definition stays null. The stops are copied by value.
std::shared_ptr<TFillStyle> TGradientFill::CloneObject() const {
    return std::make_shared<TGradientFill>(FTileRect, FRotateWithShape, FFlip,
                                           FGradientDef ? FGradientDef->Clone() : nullptr, FStops);
}

TFillStyleRef TGradientFill::ReplacePlaceholder(const TDrawingColor& color) const {
    // Works on a copy, because this fill is const and may be shared through other references. The
    // constructor sorts the recoloured stops again.
    TDrawingGradientStops stops = FStops;
    for (TDrawingGradientStop& stop : stops)
        stop.Color = ReplaceColor(stop.Color, color);
    return std::make_shared<TGradientFill>(FTileRect, FRotateWithShape, FFlip,
                                           FGradientDef ? FGradientDef->Clone() : nullptr, std::move(stops));
}

bool TGradientFill::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TGradientFill*>(&other);
    if (!b || b->FTileRect != FTileRect || b->FRotateWithShape != FRotateWithShape || b->FFlip != FFlip) return false;
    // Must come before the loop, which uses one index for both lists.
    if (b->FStops.size() != FStops.size()) return false;
    for (std::size_t i = 0; i < FStops.size(); ++i)
        if (TDrawingGradientStop::CompareTo(FStops[i], b->FStops[i]) != 0) return false;
    return ObjEquals(FGradientDef.get(), b->FGradientDef.get());
}

// Folds the stops one after another, each result feeding the next, so their order affects the
// hash. The tile rectangle takes no part: fills that differ only there share a hash and are told
// apart by Equals.
std::int32_t TGradientFill::GetHashCode() const {
    std::uint32_t stops = 0;
    for (const TDrawingGradientStop& s : FStops)
        stops = HashValues(stops, s.GetHashCode());
    return static_cast<std::int32_t>(HashValues(static_cast<std::int32_t>(GetFillType()), FRotateWithShape,
                                                static_cast<std::int32_t>(FFlip), stops,
                                                FGradientDef ? FGradientDef->GetHashCode() : 0));
}

int TGradientFill::CompareFields(const TFillStyle& other) const {
    const auto& b = static_cast<const TGradientFill&>(other);
    if (int c = CompareOptionalRect(FTileRect, b.FTileRect)) return c;
    if (int c = FillStyleCompareBool(FRotateWithShape, b.FRotateWithShape)) return c;
    if (int c = CompareInt(static_cast<std::int32_t>(FFlip), static_cast<std::int32_t>(b.FFlip))) return c;
    // The number of stops ranks before their contents, which also keeps the index in the loop
    // below valid for both lists.
    if (int c = CompareInt(static_cast<std::int64_t>(FStops.size()), static_cast<std::int64_t>(b.FStops.size())))
        return c;
    for (std::size_t i = 0; i < FStops.size(); ++i)
        if (int c = TDrawingGradientStop::CompareTo(FStops[i], b.FStops[i])) return c;
    // A fill without a definition sorts before one that has it: only this one set gives 1, only
    // the other gives -1, neither gives 0. Past this line both pointers can be followed.
    if (!FGradientDef || !b.FGradientDef) return FGradientDef ? 1 : (b.FGradientDef ? -1 : 0);
    return FGradientDef->CompareTo(*b.FGradientDef);
}

// ---- creation ----

TFillStyleRef CreateNoFill() {
    return std::make_shared<TNoFill>();
}

TFillStyleRef CreateSolidFill(const TDrawingColor& color) {
    return std::make_shared<TSolidFill>(color);
}

// Takes over the gradient definition, leaving the caller's pointer empty, but copies the stops.
TFillStyleRef CreateGradientFill(const TOptionalRelativeRect& tileRect, bool rotateWithShape, TFlipMode flip,
                                 std::unique_ptr<TDrawingGradientDef> gradientDef, const TDrawingGradientStops& stops) {
    return std::make_shared<TGradientFill>(tileRect, rotateWithShape, flip, std::move(gradientDef), stops);
}

TFillStyleRef CreatePatternFill(const TDrawingColor& foreColor, const TDrawingColor& backColor,
                                TDrawingPattern pattern) {
    return std::make_shared<TPatternFill>(foreColor, backColor, pattern);
}

TFillStyleRef CreateGroupFill() {
    return std::make_shared<TGroupFill>();
}

// ---- lists ----

std::unique_ptr<TFillStyleList> TFillStyleList::Clone() const {
    auto copy = std::make_unique<TFillStyleList>();
    // Null entries are copied as null, so every fill keeps its index in the copy.
    for (const TFillStyleRef& fill : FItems)
        copy->Add(fill ? fill->Clone() : nullptr);
    return copy;
}

// Returns a reference into the list, not a copy of the pointer, so it must not be kept across
// changes to the list. The entry itself may be null.
const TFillStyleRef& TFillStyleList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

// An index out of range raises, whereas a null entry gives null; callers have to allow for both.
TFillStyleRef TFillStyleList::GetFillWithColor(std::int32_t index, const TDrawingColor& color) const {
    const TFillStyleRef& fill = GetItem(index);
    return fill ? fill->ReplacePlaceholder(color) : nullptr;
}

bool TFillStyleList::IsStandard(bool background) const {
    // Leaves only the indexes 0 to 2, for which the built-in functions have a fill of their own;
    // from 3 on they would answer with no fill.
    if (Count() >= 4) return false;
    for (std::int32_t i = 0; i < Count(); ++i) {
        const TFillStyleRef& fill = FItems[static_cast<std::size_t>(i)];
        // A null entry does not count against the list. An empty list, or one shorter than three
        // whose entries match, is therefore standard too.
        if (!fill) continue;
        const TFillStyleRef builtIn = background ? DefaultBgFillStyle(i) : DefaultFillStyle(i);
        if (!IntfEquals(fill, builtIn)) return false;
    }
    return true;
}

// ---- built-in styles ----

TFillStyleRef DefaultFillStyle(TFormattingType index) {
    // Index 0 is the plain placeholder colour, 1 a tinted and 2 a shaded linear gradient. In case
    // 1 the tint falls from 0.5 through 0.37 at position 0.35 to 0.15 at the end. IsStandard
    // compares against these numbers, so changing one changes which lists count as standard.
    switch (index) {
    case 0:
        return CreateSolidFill(PlaceholderColor());
    case 1:
        return CreateGradientFill(
            std::nullopt, true, TFlipMode::None, std::make_unique<TDrawingLinearGradient>(true, 270),
            {Stop(0, {Tint(0.5), SatMod(3)}), Stop(0.35, {Tint(0.37), SatMod(3)}), Stop(1, {Tint(0.15), SatMod(3.5)})});
    case 2:
        return CreateGradientFill(std::nullopt, true, TFlipMode::None,
                                  std::make_unique<TDrawingLinearGradient>(false, 270),
                                  {Stop(0, {Shade(0.51), SatMod(1.3)}), Stop(0.8, {Shade(0.93), SatMod(1.3)}),
                                   Stop(1, {Shade(0.94), SatMod(1.35)})});
    default:
        return CreateNoFill();
    }
}

TFillStyleRef DefaultBgFillStyle(TFormattingType index) {
    // The background set shares index 0 with DefaultFillStyle, but 1 and 2 are circular path
    // gradients, so a list can be standard for one value of the background flag and not for the
    // other.
    switch (index) {
    case 0:
        return CreateSolidFill(PlaceholderColor());
    case 1:
        return CreateGradientFill(std::nullopt, true, TFlipMode::None,
                                  std::make_unique<TDrawingPathGradient>(
                                      TDrawingRelativeRect::Create(0.5, -0.8, 0.5, 1.8), TPathShadeType::Circle),
                                  {Stop(0, {Tint(0.4), SatMod(3.5)}), Stop(0.4, {Tint(0.45), Shade(0.99), SatMod(3.5)}),
                                   Stop(1, {Shade(0.2), SatMod(2.55)})});
    case 2:
        return CreateGradientFill(std::nullopt, true, TFlipMode::None,
                                  std::make_unique<TDrawingPathGradient>(
                                      TDrawingRelativeRect::Create(0.5, 0.5, 0.5, 0.5), TPathShadeType::Circle),
                                  {Stop(0, {Tint(0.8), SatMod(3)}), Stop(1, {Shade(0.3), SatMod(2)})});
    default:
        return CreateNoFill();
    }
}

} // namespace sorvelin::engine
