/*
 * Holds the outline style of a shape as a fill plus optional properties, where an absent property
 * differs from one set to its default. The creation functions pass their arguments along to
 * CreateLineStyleWithXml, which builds the object. Comparison, equality and hashing go over the
 * same set of fields and have to be kept in step. Theme lines carry a placeholder colour, which
 * GetFillWithColor replaces when a real colour is known.
 */
#include "engine/foundation/LineStyle.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Absent first, then by value.
template <class T> int CompareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    // Two absent values are equal, and a lone present one gives 1 or -1 depending on its side.
    // Past this line both can be dereferenced.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    if constexpr (std::is_same_v<T, TLineArrow>)
        return TLineArrow::CompareTo(*a, *b);
    else
        return CompareInt(static_cast<std::int64_t>(*a), static_cast<std::int64_t>(*b));
}

template <class T> std::uint32_t OptionalHash(const std::optional<T>& value) {
    // Keeps an absent value apart from a present 0. A width of -1 hashes the same, which costs a
    // collision but no wrong answer, since Equals compares the optionals themselves.
    if (!value) return 0xFFFFFFFFu;
    if constexpr (std::is_same_v<T, TLineArrow>)
        return HashValues(static_cast<std::int32_t>(value->Style), static_cast<std::int32_t>(value->Length),
                          static_cast<std::int32_t>(value->Width));
    else
        return static_cast<std::uint32_t>(*value);
}

// What the built-in theme lines have in common. Join and both line ends stay absent rather than
// being given a default.
TLineStyleRef BuiltInLine(std::int32_t width, TFillStyleRef fill) {
    return CreateLineStyleFull(std::move(fill), width, TPenAlignment::Center, TLineCap::Flat, TCompoundLineType::Single,
                               TLineDashing::Solid, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

int TLineArrow::CompareTo(const TLineArrow& a, const TLineArrow& b) {
    // A nonzero result is returned at once, so length matters between equal styles and width
    // between equal lengths.
    if (int c = CompareInt(static_cast<std::int32_t>(a.Style), static_cast<std::int32_t>(b.Style))) return c;
    if (int c = CompareInt(static_cast<std::int32_t>(a.Length), static_cast<std::int32_t>(b.Length))) return c;
    return CompareInt(static_cast<std::int32_t>(a.Width), static_cast<std::int32_t>(b.Width));
}

TLineStyle::TLineStyle(TFillStyleRef fill, std::optional<std::int32_t> width, std::optional<TPenAlignment> alignment,
                       std::optional<TLineCap> cap, std::optional<TCompoundLineType> compound,
                       std::optional<TLineDashing> dashing, std::optional<TLineJoin> join,
                       std::optional<TLineArrow> headEnd, std::optional<TLineArrow> tailEnd,
                       std::vector<std::u16string> extraXml)
    : FFill(std::move(fill)), FLineWidth(width), FAlignment(alignment), FCap(cap), FCompound(compound),
      FDashing(dashing), FJoin(join), FHeadEnd(headEnd), FTailEnd(tailEnd), FExtraXml(std::move(extraXml)) {}

TLineStyleRef TLineStyle::Clone() const {
    std::shared_ptr<TLineStyle> copy = CloneObject();
    // The fill is held through a pointer, so the copy gets a clone of its own; a style without a
    // fill keeps none.
    if (copy->FFill) copy->FFill = copy->FFill->Clone();
    return copy;
}

// Gives the fill with the placeholder colour replaced, or null when the style has no fill, so
// callers have to check the result.
TFillStyleRef TLineStyle::GetFillWithColor(const TDrawingColor& color) const {
    return FFill ? FFill->ReplacePlaceholder(color) : nullptr;
}

// The first field that differs decides, so the sequence of these checks is the sort order: width
// first, extra XML last. An object of another class gives -1.
int TLineStyle::CompareTo(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TLineStyle*>(&other);
    if (!b) return -1;
    if (int c = CompareOptional(FLineWidth, b->FLineWidth)) return c;
    if (int c = CompareOptional(FAlignment, b->FAlignment)) return c;
    if (int c = CompareOptional(FCap, b->FCap)) return c;
    if (int c = CompareOptional(FCompound, b->FCompound)) return c;
    if (int c = CompareOptional(FDashing, b->FDashing)) return c;
    if (int c = CompareOptional(FJoin, b->FJoin)) return c;
    if (int c = CompareOptional(FHeadEnd, b->FHeadEnd)) return c;
    if (int c = CompareOptional(FTailEnd, b->FTailEnd)) return c;
    if (FFill) {
        // A style without a fill sorts after one that has a fill, the reverse of the absent-first
        // order of the optional fields.
        if (!b->FFill) return -1;
        if (int c = FFill->CompareTo(*b->FFill)) return c;
    } else if (b->FFill) {
        return 1;
    }
    return CompareStringArrays(FExtraXml, b->FExtraXml);
}

bool TLineStyle::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TLineStyle*>(&other);
    // Optionals are equal when both are absent or both hold the same value, so an absent width
    // does not equal a width of 0.
    return b && FLineWidth == b->FLineWidth && FAlignment == b->FAlignment && FCap == b->FCap &&
           FCompound == b->FCompound && FDashing == b->FDashing && FJoin == b->FJoin && FHeadEnd == b->FHeadEnd &&
           FTailEnd == b->FTailEnd && IntfEquals(FFill, b->FFill) && FExtraXml == b->FExtraXml;
}

// Covers the fields that Equals compares. A field hashed here but not compared there would give
// equal styles different hashes and break lookups by hash.
std::int32_t TLineStyle::GetHashCode() const {
    std::uint32_t extra = 0;
    // Each text is mixed with the hash so far, so the sequence of the texts counts, as it does in
    // Equals.
    for (const std::u16string& xml : FExtraXml)
        extra = HashValues(extra, std::u16string_view(xml));
    return static_cast<std::int32_t>(HashValues(OptionalHash(FLineWidth), OptionalHash(FAlignment), OptionalHash(FCap),
                                                OptionalHash(FCompound), OptionalHash(FDashing), OptionalHash(FJoin),
                                                OptionalHash(FHeadEnd), OptionalHash(FTailEnd),
                                                FFill ? static_cast<std::uint32_t>(FFill->GetHashCode()) : 0u, extra));
}

TLineStyleRef CreateLineStyle(TFillStyleRef fill) {
    return CreateLineStyleWithWidth(std::move(fill), std::nullopt);
}

TLineStyleRef CreateLineStyleWithWidth(TFillStyleRef fill, std::optional<std::int32_t> width) {
    // The nullopt arguments leave these properties unstated, which is not the same as the explicit
    // Center, Flat, Single and Solid of the built-in lines.
    return CreateLineStyleFull(std::move(fill), width, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt);
}

TLineStyleRef CreateLineStyleFull(TFillStyleRef fill, std::optional<std::int32_t> width,
                                  std::optional<TPenAlignment> alignment, std::optional<TLineCap> cap,
                                  std::optional<TCompoundLineType> compound, std::optional<TLineDashing> dashing,
                                  std::optional<TLineJoin> join, std::optional<TLineArrow> headEnd,
                                  std::optional<TLineArrow> tailEnd) {
    return CreateLineStyleWithXml(std::move(fill), width, alignment, cap, compound, dashing, join, headEnd, tailEnd,
                                  {});
}

TLineStyleRef CreateLineStyleWithXml(TFillStyleRef fill, std::optional<std::int32_t> width,
                                     std::optional<TPenAlignment> alignment, std::optional<TLineCap> cap,
                                     std::optional<TCompoundLineType> compound, std::optional<TLineDashing> dashing,
                                     std::optional<TLineJoin> join, std::optional<TLineArrow> headEnd,
                                     std::optional<TLineArrow> tailEnd, std::vector<std::u16string> extraXml) {
    return std::make_shared<TLineStyle>(std::move(fill), width, alignment, cap, compound, dashing, join, headEnd,
                                        tailEnd, std::move(extraXml));
}

// The line for a theme index when none is given elsewhere: 0, 1 and 2 grow in width from 9525 to
// 38100 and are filled with the placeholder colour, which index 0 also shades to 0.95 and
// saturates by 1.05.
TLineStyleRef DefaultLineStyle(TFormattingType index) {
    switch (index) {
    case 0:
        return BuiltInLine(9525,
                           CreateSolidFill(TDrawingColor::WithTransforms(
                               PlaceholderColor(), {TColorTransform::Create(TColorTransformType::Shade, 0.95),
                                                    TColorTransform::Create(TColorTransformType::SatMod, 1.05)})));
    case 1:
        return BuiltInLine(25400, CreateSolidFill(PlaceholderColor()));
    case 2:
        return BuiltInLine(38100, CreateSolidFill(PlaceholderColor()));
    default:
        // Any other index yields a real style of width 0 with no fill instead of null, so the
        // result can be used without a check.
        return CreateLineStyleWithWidth(CreateNoFill(), 0);
    }
}

std::unique_ptr<TLineStyleList> TLineStyleList::Clone() const {
    auto copy = std::make_unique<TLineStyleList>();
    for (const TLineStyleRef& line : FItems)
        copy->Add(line ? line->Clone() : nullptr);
    return copy;
}

// Raises IndexOutOfBounds outside 0 to Count() - 1. An index in range can still give a null line,
// and the reference points into the list, so it holds only as long as that entry does.
const TLineStyleRef& TLineStyleList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

TFillStyleRef TLineStyleList::GetFillWithColor(std::int32_t index, const TDrawingColor& color) const {
    const TLineStyleRef& line = GetItem(index);
    // Null has two causes here: an empty place in the list or a line without a fill.
    return line ? line->GetFillWithColor(color) : nullptr;
}

int TEffectProperties::CompareTo(const TEffectProperties& a, const TEffectProperties& b) {
    // The XML text alone decides the order.
    return CompareStrCmp(a.Xml, b.Xml, 4);
}

} // namespace sorvelin::engine
