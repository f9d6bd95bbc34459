#pragma once
// Which members of a cell format an operation takes from a new format: "make
// bold", "set the left border", "change the fill colour". ApplyTo copies
// exactly those members and tells whether anything changed, so that callers
// store a new format only when needed.
#include <cstdint>

#include "engine/foundation/DvrFormat.h"

namespace sorvelin::engine {

// Without PartialMode every member applies (callers copy the whole font).
struct TDvrApplyFont {
    bool PartialMode = false;
    bool Name = false;
    bool Size = false;
    bool Color = false;
    // Bit n: style bit n of the font applies; 511 all nine.
    std::uint16_t StyleMask = 0;
    bool Underline = false;
    bool Family = false;
    bool CharSet = false;
    bool Scheme = false;

    static TDvrApplyFont InitPartial();
    static TDvrApplyFont InitAll();
    void Clear() { *this = TDvrApplyFont(); }
    void Copy(const TDvrApplyFont& source) { *this = source; }
    bool HasApplyFlags() const { return PartialMode; }
    bool AppliesAll() const { return !PartialMode; }
    bool IsEmpty() const;
    bool StyleAppliesAll() const { return StyleMask == TDvrFontStyle::All; }
    bool BoldOrItalicApplies() const { return (StyleMask & (TDvrFontStyle::Bold | TDvrFontStyle::Italic)) != 0; }
    bool StrikeoutApplies() const { return (StyleMask & TDvrFontStyle::StrikeOut) != 0; }
    bool ScriptApplies() const { return (StyleMask & (TDvrFontStyle::Superscript | TDvrFontStyle::Subscript)) != 0; }
    // The member flags and the mask; PartialMode takes no part.
    static bool Equals(const TDvrApplyFont& a, const TDvrApplyFont& b);
    friend bool operator==(const TDvrApplyFont& a, const TDvrApplyFont& b) { return Equals(a, b); }
    std::uint32_t GetHashCode() const;
    // Copies the flagged members that differ; true when anything was copied.
    static bool ApplyTo(const TDvrApplyFont& apply, TDvrFont& destination, const TDvrFont& source);
};

struct TDvrApplyBorders {
    bool PartialMode = false;
    bool Left = false;
    bool Right = false;
    bool Top = false;
    bool Bottom = false;
    bool Diagonal = false;
    bool DiagonalStyle = false;

    static TDvrApplyBorders InitPartial();
    static TDvrApplyBorders InitAll();
    // The six member flags set to value, partial mode on.
    static TDvrApplyBorders InitAllFlags(bool value);
    void SetAllFlags(bool value);
    void Clear() { *this = TDvrApplyBorders(); }
    void Copy(const TDvrApplyBorders& source) { *this = source; }
    bool HasApplyFlags() const { return PartialMode; }
    bool AppliesAll() const { return !PartialMode; }
    bool IsEmpty() const { return !(Left || Right || Top || Bottom || Diagonal || DiagonalStyle); }
    static bool Equals(const TDvrApplyBorders& a, const TDvrApplyBorders& b);
    static bool NotEquals(const TDvrApplyBorders& a, const TDvrApplyBorders& b) { return !Equals(a, b); }
    friend bool operator==(const TDvrApplyBorders& a, const TDvrApplyBorders& b) { return Equals(a, b); }
    std::uint32_t GetHashCode() const;
    static bool ApplyTo(const TDvrApplyBorders& apply, TDvrBorders& destination, const TDvrBorders& source);
};

struct TDvrApplyFillPattern {
    bool Pattern = false;
    bool FgColor = false;
    bool BgColor = false;
    bool Gradient = false;

    bool IsEmpty() const { return !(Pattern || FgColor || BgColor || Gradient); }
    static bool ApplyTo(const TDvrApplyFillPattern& apply, TDvrFillPattern& destination, const TDvrFillPattern& source);
};

// IsStyle has no flag: it is never copied.
struct TDvrApplyFormat {
    bool Format = false;
    bool HAlignment = false;
    bool VAlignment = false;
    bool Locked = false;
    bool Hidden = false;
    // The parent style's name together with the linked-style flags.
    bool ParentStyle = false;
    bool WrapText = false;
    bool ShrinkToFit = false;
    bool Rotation = false;
    bool Indent = false;
    bool ReadingOrder = false;
    bool Lotus123Prefix = false;
    TDvrApplyFillPattern ApplyFill;
    TDvrApplyFont ApplyFont;
    TDvrApplyBorders ApplyBorders;

    // Font and fill parts empty and no own flag; borders only when asked.
    bool IsEmptyEx(bool includeBorders) const;
    bool IsEmpty() const { return IsEmptyEx(false); }
    void Copy(const TDvrApplyFormat& source) { *this = source; }
    static bool ApplyTo(const TDvrApplyFormat& apply, TDvrFormat& destination, const TDvrFormat& source);
};

} // namespace sorvelin::engine
