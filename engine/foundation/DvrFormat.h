#pragma once
// The complete format of a cell as a value: font, borders, fill, number format,
// alignment, protection and the link to its parent style. It holds no workbook
// indexes; the XF records turn it into indexes of a workbook's tables. The fill's
// gradient is the only object a format refers to, and every copy clones it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/DvrFont.h"
#include "engine/foundation/DvrOneBorder.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/ExcelGradient.h"

namespace sorvelin::engine {

class IValueWorkbook;

// The values are those the files store.
enum class THDvrAlignment : std::int32_t {
    General = 0,
    Left = 1,
    Center = 2,
    Right = 3,
    Fill = 4,
    Justify = 5,
    CenterAcrossSelection = 6,
    Distributed = 7
};
enum class TVDvrAlignment : std::int32_t { Top = 0, Center = 1, Bottom = 2, Justify = 3, Distributed = 4 };
enum class TDvrBorderStyle : std::int32_t {
    None = 0,
    Thin = 1,
    Medium = 2,
    Dashed = 3,
    Dotted = 4,
    Thick = 5,
    Double = 6,
    Hair = 7,
    MediumDashed = 8,
    DashDot = 9,
    MediumDashDot = 10,
    DashDotDot = 11,
    MediumDashDotDot = 12,
    SlantDashDot = 13
};
enum class TDvrDiagonalBorder : std::int32_t { None = 0, DiagDown = 1, DiagUp = 2, Both = 3 };
// The stored pattern code plus one; 0 only occurs in a zero-filled record.
enum class TDvrPatternStyle : std::int32_t {
    None = 1,
    Solid = 2,
    MediumGray = 3,
    DarkGray = 4,
    LightGray = 5,
    DarkHorizontal = 6,
    DarkVertical = 7,
    DarkDown = 8,
    DarkUp = 9,
    DarkGrid = 10,
    DarkTrellis = 11,
    LightHorizontal = 12,
    LightVertical = 13,
    LightDown = 14,
    LightUp = 15,
    LightGrid = 16,
    LightTrellis = 17,
    Gray125 = 18,
    Gray0625 = 19,
    Gradient = 40
};
enum class TDvrReadingOrder : std::int32_t { Context = 0, LeftToRight = 1, RightToLeft = 2 };

inline TDvrOneBorder MakeBorder(TDvrBorderStyle style, const TExcelColor& color) {
    return TDvrOneBorder::Create(static_cast<std::int32_t>(style), color);
}

// Which parts of a cell format follow its parent style. AutomaticChoice asks
// for the six flags to be worked out when a cell's format is stored.
struct TLinkedStyle {
    bool AutomaticChoice = false;
    bool LinkedNumberFormat = false;
    bool LinkedFont = false;
    bool LinkedAlignment = false;
    bool LinkedBorder = false;
    bool LinkedFill = false;
    bool LinkedProtection = false;

    void InitAll();
    void Clear() { *this = TLinkedStyle(); }
    void Copy(const TLinkedStyle& source) { *this = source; }
    // The six Linked flags, not AutomaticChoice.
    void CopyLinks(const TLinkedStyle& source);
    bool SameLinks(const TLinkedStyle& other) const;
    static bool Equals(const TLinkedStyle& a, const TLinkedStyle& b);
    std::uint32_t GetHashCode() const;
};

struct TDvrBorders {
    TDvrOneBorder Left, Right, Top, Bottom, Diagonal;
    TDvrDiagonalBorder DiagonalStyle = TDvrDiagonalBorder::None;
    bool IsSetFlag = false;

    // No lines, automatic colours; the diagonal stays zero-filled.
    void Init();
    // Left, right, top and bottom; never the diagonal.
    void SetAll(TDvrBorderStyle style, const TExcelColor& color);
    void Copy(const TDvrBorders& source) { *this = source; }
    void Clear() { *this = TDvrBorders(); }
    bool IsSet() const { return IsSetFlag; }
    bool IsUnset() const { return !IsSetFlag; }

    // The five lines pairwise and the diagonal style; the presence flag takes no part.
    static bool Equals(const TDvrBorders& a, const TDvrBorders& b);
    static bool EqualsOperator(const TDvrBorders& a, const TDvrBorders& b) { return Equals(a, b); }
    friend bool operator==(const TDvrBorders& a, const TDvrBorders& b) { return Equals(a, b); }
    std::uint32_t GetHashCode() const;
};

class TDvrFillPattern {
public:
    // Meaningful only while Pattern is Gradient.
    TExcelGradientRef Gradient;
    TDvrPatternStyle Pattern = static_cast<TDvrPatternStyle>(0);
    TExcelColor FgColor;
    TExcelColor BgColor;

    TDvrFillPattern() = default;
    // Copies clone the gradient.
    TDvrFillPattern(const TDvrFillPattern& source) { Copy(source); }
    TDvrFillPattern& operator=(const TDvrFillPattern& source) {
        if (this != &source) Copy(source);
        return *this;
    }
    TDvrFillPattern(TDvrFillPattern&&) = default;
    TDvrFillPattern& operator=(TDvrFillPattern&&) = default;

    static TDvrFillPattern InitDefault();
    void Clear() { *this = TDvrFillPattern(); }
    // The gradient while Pattern is Gradient, else none.
    TExcelGradientRef GetGradient() const;
    // A clone of the gradient, and Pattern Gradient; none drops the gradient and keeps Pattern.
    void SetGradient(const TExcelGradientRef& gradient);
    void Copy(const TDvrFillPattern& source);

    // Pattern None equals only None; Solid compares the foreground; Gradient the
    // gradients; every other pattern both colours (automatic kinds count).
    static bool Equals(const TDvrFillPattern& a, const TDvrFillPattern& b);
    static bool NotEquals(const TDvrFillPattern& a, const TDvrFillPattern& b) { return !Equals(a, b); }
    friend bool operator==(const TDvrFillPattern& a, const TDvrFillPattern& b) { return Equals(a, b); }
    std::uint32_t GetHashCode() const;
};

struct TDvrFormat {
    bool IsSetFlag = false;
    TDvrFillPattern FillPattern;
    bool IsStyle = false;
    TDvrFont Font;
    TDvrBorders Borders;
    std::u16string Format; // empty: General
    THDvrAlignment HAlignment = THDvrAlignment::General;
    TVDvrAlignment VAlignment = TVDvrAlignment::Top;
    bool Locked = false;
    bool Hidden = false;
    bool WrapText = false;
    bool ShrinkToFit = false;
    // The stored rotation: 0-90 counter-clockwise, 91-180 clockwise (minus 90), 255 stacked.
    std::uint8_t Rotation = 0;
    std::uint8_t Indent = 0;
    bool Lotus123Prefix = false;
    std::u16string ParentStyle; // empty: "Normal"
    TLinkedStyle LinkedStyle;
    TDvrReadingOrder ReadingOrder = TDvrReadingOrder::Context;

    // Everything zero or empty, present, all parts linked.
    static TDvrFormat InitEmpty();
    // The default cell format (Calibri 11 in the text colour of the theme, bottom aligned, locked).
    static TDvrFormat InitDefault();
    // The empty start of a partial format: an empty font, not present.
    static TDvrFormat InitUnset();
    // Zero-filled: not present, no part linked.
    void Clear() { *this = TDvrFormat(); }
    bool IsSet() const { return IsSetFlag; }
    bool IsUnset() const { return !IsSetFlag; }
    TDvrFormat Clone() const { return *this; }
    void Copy(const TDvrFormat& source) { *this = source; }

    // The eight colours adapted for a copy from one workbook into another.
    static void AdaptColorsToWorkbook(TDvrFormat& format, IValueWorkbook* source, IValueWorkbook* destination);
    std::u16string ParentStyleOrNormal() const { return ParentStyle.empty() ? u"Normal" : ParentStyle; }
    bool WrapsText() const;
};

// Equality and hash of the border and fill lists' lookups.
struct TBorderEqualityComparer {
    static bool Equals(const TDvrBorders& a, const TDvrBorders& b) { return TDvrBorders::Equals(a, b); }
    static std::uint32_t GetHashCode(const TDvrBorders& value) { return value.GetHashCode(); }
    bool operator()(const TDvrBorders& a, const TDvrBorders& b) const { return Equals(a, b); }
    std::size_t operator()(const TDvrBorders& value) const { return GetHashCode(value); }
};
struct TPatternEqualityComparer {
    static bool Equals(const TDvrFillPattern& a, const TDvrFillPattern& b) { return TDvrFillPattern::Equals(a, b); }
    static std::uint32_t GetHashCode(const TDvrFillPattern& value) { return value.GetHashCode(); }
    bool operator()(const TDvrFillPattern& a, const TDvrFillPattern& b) const { return Equals(a, b); }
    std::size_t operator()(const TDvrFillPattern& value) const { return GetHashCode(value); }
};

} // namespace sorvelin::engine
