/*
 * Builds, copies, compares and hashes the parts of a cell format. Equality and hash of the links,
 * borders and fill work as pairs: a field that Equals ignores must stay out of the hash too,
 * because the border and fill comparers hand both to lookups. Formats start from InitEmpty, which
 * InitDefault and InitUnset then adjust, and copying a fill clones its gradient.
 */
#include "engine/foundation/DvrFormat.h"

#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

// ---- linked style ----

void TLinkedStyle::InitAll() {
    AutomaticChoice = LinkedNumberFormat = LinkedFont = LinkedAlignment = LinkedBorder = LinkedFill = LinkedProtection =
        true;
}

// AutomaticChoice keeps its value in the target, so taking over links does not change whether they
// are to be worked out later.
void TLinkedStyle::CopyLinks(const TLinkedStyle& source) {
    LinkedNumberFormat = source.LinkedNumberFormat;
    LinkedFont = source.LinkedFont;
    LinkedAlignment = source.LinkedAlignment;
    LinkedBorder = source.LinkedBorder;
    LinkedFill = source.LinkedFill;
    LinkedProtection = source.LinkedProtection;
}

bool TLinkedStyle::SameLinks(const TLinkedStyle& other) const {
    return LinkedNumberFormat == other.LinkedNumberFormat && LinkedFont == other.LinkedFont &&
           LinkedAlignment == other.LinkedAlignment && LinkedBorder == other.LinkedBorder &&
           LinkedFill == other.LinkedFill && LinkedProtection == other.LinkedProtection;
}

bool TLinkedStyle::Equals(const TLinkedStyle& a, const TLinkedStyle& b) {
    return a.AutomaticChoice == b.AutomaticChoice && a.SameLinks(b);
}

std::uint32_t TLinkedStyle::GetHashCode() const {
    return HashValues(AutomaticChoice, LinkedNumberFormat, LinkedFont, LinkedAlignment, LinkedBorder, LinkedFill,
                      LinkedProtection);
}

// ---- borders ----

void TDvrBorders::Init() {
    // Clear must come first: it resets IsSetFlag as well, and it is what empties the diagonal,
    // which SetAll leaves alone.
    Clear();
    IsSetFlag = true;
    SetAll(TDvrBorderStyle::None, TExcelColor::Automatic());
}

void TDvrBorders::SetAll(TDvrBorderStyle style, const TExcelColor& color) {
    Left = Right = Top = Bottom = MakeBorder(style, color);
}

bool TDvrBorders::Equals(const TDvrBorders& a, const TDvrBorders& b) {
    return TDvrOneBorder::Equals(a.Left, b.Left) && TDvrOneBorder::Equals(a.Right, b.Right) &&
           TDvrOneBorder::Equals(a.Top, b.Top) && TDvrOneBorder::Equals(a.Bottom, b.Bottom) &&
           TDvrOneBorder::Equals(a.Diagonal, b.Diagonal) && a.DiagonalStyle == b.DiagonalStyle;
}

// IsSetFlag stays out, as in Equals: borders that differ only there are equal and must hash alike.
std::uint32_t TDvrBorders::GetHashCode() const {
    return HashValues(Left.GetHashCode(), Right.GetHashCode(), Top.GetHashCode(), Bottom.GetHashCode(),
                      Diagonal.GetHashCode(), static_cast<std::int32_t>(DiagonalStyle));
}

// ---- fill ----

TDvrFillPattern TDvrFillPattern::InitDefault() {
    TDvrFillPattern f;
    f.Pattern = TDvrPatternStyle::None;
    f.FgColor = TExcelColor::Automatic();
    f.BgColor = TExcelColor::Automatic();
    return f;
}

TExcelGradientRef TDvrFillPattern::GetGradient() const {
    // The result is the stored reference, not a clone, so a change made through it shows in this
    // fill.
    return Pattern == TDvrPatternStyle::Gradient ? Gradient : nullptr;
}

void TDvrFillPattern::SetGradient(const TExcelGradientRef& gradient) {
    if (!gradient) {
        Gradient.reset();
        return;
    }
    Gradient = gradient->Clone();
    Pattern = TDvrPatternStyle::Gradient;
}

void TDvrFillPattern::Copy(const TDvrFillPattern& source) {
    FgColor = source.FgColor;
    BgColor = source.BgColor;
    SetGradient(source.GetGradient());
    // Assigned last because SetGradient keeps the old Pattern when it is given none: copying a
    // Solid fill over a Gradient one would otherwise leave Gradient here with no gradient behind
    // it.
    Pattern = source.Pattern;
}

bool TDvrFillPattern::Equals(const TDvrFillPattern& a, const TDvrFillPattern& b) {
    // Colours left behind under None do not count. A zero-filled fill has pattern 0, not None, so
    // the two differ.
    if (a.Pattern == TDvrPatternStyle::None) return b.Pattern == TDvrPatternStyle::None;
    if (a.Pattern != b.Pattern) return false;
    if (a.Pattern == TDvrPatternStyle::Gradient) return SameGradient(a.Gradient, b.Gradient);
    if (!TExcelColor::Equals(a.FgColor, b.FgColor)) return false;
    return a.Pattern == TDvrPatternStyle::Solid || TExcelColor::Equals(a.BgColor, b.BgColor);
}

// Each case takes in just what Equals compares for that pattern. Two solid fills with one
// foreground but different backgrounds are equal, so the background must not reach the hash.
std::uint32_t TDvrFillPattern::GetHashCode() const {
    const auto pattern = static_cast<std::int32_t>(Pattern);
    switch (Pattern) {
    case TDvrPatternStyle::None:
        return HashValues(pattern);
    case TDvrPatternStyle::Gradient:
        return HashValues(pattern, Gradient ? Gradient->GetGradientHash() : 0u);
    case TDvrPatternStyle::Solid:
        return HashValues(pattern, FgColor.GetHashCode());
    default:
        return HashValues(pattern, HashValues(FgColor.GetHashCode(), BgColor.GetHashCode()));
    }
}

// ---- format ----

TDvrFormat TDvrFormat::InitEmpty() {
    TDvrFormat f;
    f.IsSetFlag = true;
    f.LinkedStyle.InitAll();
    return f;
}

TDvrFormat TDvrFormat::InitDefault() {
    TDvrFormat f = InitEmpty();
    f.Font = TDvrFont::InitDefault();
    // Turns the Arial 10 start into Calibri 11: 220 / 20 = 11 points.
    f.Font.Name = u"Calibri";
    f.Font.Size20 = 220;
    f.Font.Color = TExcelColor::FromTheme(TThemeColor::Foreground1);
    f.Font.Family = 2;
    f.Font.Scheme = TFontScheme::Minor;
    f.Font.Style = 0;
    f.Font.Underline = TDvrUnderline::None;
    f.Font.CharSet = 0;
    // InitEmpty leaves the pattern at 0, which does not equal None. The colours can stay
    // zero-filled, since None ignores them.
    f.FillPattern.Pattern = TDvrPatternStyle::None;
    f.Borders.Init();
    f.VAlignment = TVDvrAlignment::Bottom;
    f.Locked = true;
    return f;
}

TDvrFormat TDvrFormat::InitUnset() {
    TDvrFormat f = InitEmpty();
    f.Font = TDvrFont::InitEmpty();
    // Taken back after InitEmpty set it. The links all stay on, unlike after Clear.
    f.IsSetFlag = false;
    return f;
}

void TDvrFormat::AdaptColorsToWorkbook(TDvrFormat& format, IValueWorkbook* source, IValueWorkbook* destination) {
    // Writes each adapted colour back in place, so a caller that still needs the source colours
    // must pass a clone.
    auto adapt = [&](TExcelColor& c) { c = TExcelColor::AdaptToWorkbook(c, source, destination); };
    adapt(format.Font.Color);
    adapt(format.FillPattern.FgColor);
    adapt(format.FillPattern.BgColor);
    adapt(format.Borders.Left.Color);
    adapt(format.Borders.Top.Color);
    adapt(format.Borders.Right.Color);
    adapt(format.Borders.Bottom.Color);
    adapt(format.Borders.Diagonal.Color);
}

bool TDvrFormat::WrapsText() const {
    // Justify and Distributed, in either direction, count as wrapping even while WrapText is
    // false.
    return WrapText || HAlignment == THDvrAlignment::Justify || HAlignment == THDvrAlignment::Distributed ||
           VAlignment == TVDvrAlignment::Justify || VAlignment == TVDvrAlignment::Distributed;
}

} // namespace sorvelin::engine
