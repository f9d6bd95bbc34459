/*
 * Merges a source cell format into a destination, member by member, as sets of flags direct. The
 * format's ApplyTo hands font, borders and fill to their own ApplyTo and takes the other members
 * itself, gathering all results into one "changed" answer. PartialMode is not read in these
 * merges: a set from InitAll has its flags off and copies nothing, so a caller has to look at
 * AppliesAll first and copy the whole font or borders itself.
 */
#include "engine/foundation/DvrApplyFormat.h"

#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Returns true only when the flag is set and the values differ, so a flagged member that already
// matches does not count as a change.
template <class T> bool Take(bool flag, T& destination, const T& source) {
    if (!flag || destination == source) return false;
    destination = source;
    return true;
}

// Same contract as Take, but equality is decided by TExcelColor's own comparison.
bool TakeColor(bool flag, TExcelColor& destination, const TExcelColor& source) {
    if (!flag || !TExcelColor::NotEquals(destination, source)) return false;
    destination = source;
    return true;
}

bool TakeBorder(bool flag, TDvrOneBorder& destination, const TDvrOneBorder& source) {
    if (!flag || TDvrOneBorder::Equals(destination, source)) return false;
    destination = source;
    return true;
}

} // namespace

// ---- font ----

TDvrApplyFont TDvrApplyFont::InitPartial() {
    TDvrApplyFont a;
    a.PartialMode = true;
    return a;
}

TDvrApplyFont TDvrApplyFont::InitAll() {
    return TDvrApplyFont();
}

bool TDvrApplyFont::IsEmpty() const {
    // Also true for a set from InitAll, although that one stands for every member; test AppliesAll
    // before reading "empty" as nothing to do.
    return !(Name || Size || Color || Underline || Family || CharSet || Scheme) && StyleMask == 0;
}

bool TDvrApplyFont::Equals(const TDvrApplyFont& a, const TDvrApplyFont& b) {
    return a.Name == b.Name && a.Size == b.Size && a.Color == b.Color && a.StyleMask == b.StyleMask &&
           a.Underline == b.Underline && a.Family == b.Family && a.CharSet == b.CharSet && a.Scheme == b.Scheme;
}

// Hashes the same members that Equals compares and leaves PartialMode out as well, so equal sets
// get equal hashes. A member added to one must be added to the other.
std::uint32_t TDvrApplyFont::GetHashCode() const {
    return HashValues(Name, Size, Color, static_cast<std::int32_t>(StyleMask), Underline, Family, CharSet, Scheme);
}

bool TDvrApplyFont::ApplyTo(const TDvrApplyFont& apply, TDvrFont& destination, const TDvrFont& source) {
    // The results are joined with |= rather than a short-circuiting ||, which would skip the
    // remaining copies after the first change.
    bool changed = Take(apply.Name, destination.Name, source.Name);
    changed |= Take(apply.Size, destination.Size20, source.Size20);
    changed |= TakeColor(apply.Color, destination.Color, source.Color);
    if (destination.Style != source.Style) {
        // Style bits merge one at a time, so unflagged bits keep the destination's value. With
        // mask 1, destination 2 and source 5, bit 0 is taken and the style becomes 3; bit 2
        // differs too but is not in the mask.
        for (int bit = 0; bit < 9; ++bit) {
            const auto b = static_cast<TDvrFontStyles>(1u << bit);
            if ((apply.StyleMask & b) && (destination.Style & b) != (source.Style & b)) {
                destination.Style = static_cast<TDvrFontStyles>((destination.Style & ~b) | (source.Style & b));
                changed = true;
            }
        }
    }
    changed |= Take(apply.Underline, destination.Underline, source.Underline);
    changed |= Take(apply.Family, destination.Family, source.Family);
    changed |= Take(apply.CharSet, destination.CharSet, source.CharSet);
    changed |= Take(apply.Scheme, destination.Scheme, source.Scheme);
    return changed;
}

// ---- borders ----

TDvrApplyBorders TDvrApplyBorders::InitPartial() {
    TDvrApplyBorders a;
    a.PartialMode = true;
    return a;
}

TDvrApplyBorders TDvrApplyBorders::InitAll() {
    return TDvrApplyBorders();
}

// Partial mode is on even for false, so that result means "no border applies", unlike InitAll,
// which has the same member flags but means all of them.
TDvrApplyBorders TDvrApplyBorders::InitAllFlags(bool value) {
    TDvrApplyBorders a = InitPartial();
    a.SetAllFlags(value);
    return a;
}

void TDvrApplyBorders::SetAllFlags(bool value) {
    // PartialMode is left as it was; only the member flags change.
    Left = Right = Top = Bottom = Diagonal = DiagonalStyle = value;
}

bool TDvrApplyBorders::Equals(const TDvrApplyBorders& a, const TDvrApplyBorders& b) {
    return a.Left == b.Left && a.Right == b.Right && a.Top == b.Top && a.Bottom == b.Bottom &&
           a.Diagonal == b.Diagonal && a.DiagonalStyle == b.DiagonalStyle;
}

std::uint32_t TDvrApplyBorders::GetHashCode() const {
    return HashValues(Left, Right, Top, Bottom, Diagonal, DiagonalStyle);
}

bool TDvrApplyBorders::ApplyTo(const TDvrApplyBorders& apply, TDvrBorders& destination, const TDvrBorders& source) {
    bool changed = TakeBorder(apply.Left, destination.Left, source.Left);
    changed |= TakeBorder(apply.Right, destination.Right, source.Right);
    changed |= TakeBorder(apply.Top, destination.Top, source.Top);
    changed |= TakeBorder(apply.Bottom, destination.Bottom, source.Bottom);
    changed |= TakeBorder(apply.Diagonal, destination.Diagonal, source.Diagonal);
    // The diagonal's line and its style have separate flags, so either can be taken without the
    // other.
    changed |= Take(apply.DiagonalStyle, destination.DiagonalStyle, source.DiagonalStyle);
    return changed;
}

// ---- fill ----

bool TDvrApplyFillPattern::ApplyTo(const TDvrApplyFillPattern& apply, TDvrFillPattern& destination,
                                   const TDvrFillPattern& source) {
    bool changed = Take(apply.Pattern, destination.Pattern, source.Pattern);
    changed |= TakeColor(apply.FgColor, destination.FgColor, source.FgColor);
    changed |= TakeColor(apply.BgColor, destination.BgColor, source.BgColor);
    // Gradients are compared with SameGradient and replaced as a whole through the setter; there
    // is no flag for parts of a gradient.
    if (apply.Gradient && !SameGradient(destination.GetGradient(), source.GetGradient())) {
        destination.SetGradient(source.GetGradient());
        changed = true;
    }
    return changed;
}

// ---- format ----

bool TDvrApplyFormat::IsEmptyEx(bool includeBorders) const {
    if (!ApplyFont.IsEmpty() || !ApplyFill.IsEmpty()) return false;
    if (Format || HAlignment || VAlignment || Locked || Hidden || ParentStyle || WrapText || ShrinkToFit || Rotation ||
        Indent || ReadingOrder || Lotus123Prefix)
        return false;
    // Border flags are ignored unless asked for, so IsEmpty() can be true for a set that still
    // changes borders in ApplyTo. Pass true when borders matter.
    return !includeBorders || ApplyBorders.IsEmpty();
}

bool TDvrApplyFormat::ApplyTo(const TDvrApplyFormat& apply, TDvrFormat& destination, const TDvrFormat& source) {
    bool changed = TDvrApplyFont::ApplyTo(apply.ApplyFont, destination.Font, source.Font);
    changed |= TDvrApplyBorders::ApplyTo(apply.ApplyBorders, destination.Borders, source.Borders);
    changed |= Take(apply.Format, destination.Format, source.Format);
    changed |= TDvrApplyFillPattern::ApplyTo(apply.ApplyFill, destination.FillPattern, source.FillPattern);
    changed |= Take(apply.HAlignment, destination.HAlignment, source.HAlignment);
    changed |= Take(apply.VAlignment, destination.VAlignment, source.VAlignment);
    changed |= Take(apply.Locked, destination.Locked, source.Locked);
    changed |= Take(apply.Hidden, destination.Hidden, source.Hidden);
    // Parent name and linked-style flags travel together: a difference in either copies both.
    // Names are compared through ParentStyleOrNormal, so two stored names that resolve to the same
    // style are no change by themselves, yet the copy takes the stored name as it is.
    if (apply.ParentStyle && (destination.ParentStyleOrNormal() != source.ParentStyleOrNormal() ||
                              !destination.LinkedStyle.SameLinks(source.LinkedStyle))) {
        destination.ParentStyle = source.ParentStyle;
        destination.LinkedStyle.CopyLinks(source.LinkedStyle);
        changed = true;
    }
    changed |= Take(apply.WrapText, destination.WrapText, source.WrapText);
    changed |= Take(apply.ShrinkToFit, destination.ShrinkToFit, source.ShrinkToFit);
    changed |= Take(apply.Rotation, destination.Rotation, source.Rotation);
    changed |= Take(apply.Indent, destination.Indent, source.Indent);
    changed |= Take(apply.ReadingOrder, destination.ReadingOrder, source.ReadingOrder);
    changed |= Take(apply.Lotus123Prefix, destination.Lotus123Prefix, source.Lotus123Prefix);
    return changed;
}

} // namespace sorvelin::engine
