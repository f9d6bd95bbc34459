#pragma once
// The colour of a cell format or rich-text run as the user chose it: automatic,
// RGB, theme colour or palette index, each with a tint. It resolves to a screen
// colour only against a workbook's palette and theme. Also its stored forms: the
// BIFF colour index with its special automatic values and the 8-byte full colour.
#include <cstdint>
#include <span>

#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IValueWorkbook;
struct TColorIndexCache;
using TSystemColor = std::int32_t;

enum class TColorType : int32_t { Automatic = 0, RGB = 1, Theme = 2, Indexed = 3 };

enum class TAutomaticColor : int32_t {
    None = 0,
    FontAutomatic = 1,
    DefaultForeground = 2,
    DefaultBackground = 3,
    DefaultChartForeground = 4,
    DefaultChartBackground = 5,
    ChartNeutral = 6,
    TooltipText = 7,
    Index127 = 8
};

enum class TThemeColor : int32_t {
    None = -1,
    Background1 = 0,
    Foreground1 = 1,
    Background2 = 2,
    Foreground2 = 3,
    Accent1 = 4,
    Accent2 = 5,
    Accent3 = 6,
    Accent4 = 7,
    Accent5 = 8,
    Accent6 = 9,
    HyperLink = 10,
    FollowedHyperLink = 11
};

// 0..11, or -1 for none.
constexpr bool IsValidThemeColor(std::int32_t value) {
    return value >= -1 && value <= 11;
}

// The special BIFF colour indexes of the automatic kinds (64 window text ...);
// any other index is kind None, and kind None is written as 32767.
TAutomaticColor BiffColorIndexToAutomaticKind(std::int32_t index);
std::int32_t AutomaticKindToBiffColorIndex(TAutomaticColor kind);

// A zero-filled record is the automatic colour of kind None.
struct TExcelColor {
    TColorType ColorType = TColorType::Automatic;
    // The kind of an automatic colour (the constructor Automatic() takes the plain name).
    TAutomaticColor AutomaticKind = TAutomaticColor::None;
    int64_t RGB = 0; // 0xAARRGGBB in the low 32 bits
    // 1-based palette entry; -7..0 hold the BIFF indexes 0..7.
    int32_t Index = 0;
    TThemeColor Theme = TThemeColor::Background1;
    double Tint = 0;

    // The general constructor. The tint is clamped to -1..1 (not a number: -1);
    // a theme outside 0..11 raises ColorEnumInvalid; an index outside 1..56 makes
    // an automatic colour of the kind its BIFF index (index + 7) stands for,
    // unless skipIndexCheck is set.
    static TExcelColor InitFull(TColorType type, TAutomaticColor automatic, TThemeColor theme, double tint,
                                int32_t index, int64_t rgb, bool skipIndexCheck);
    static TExcelColor Init(TColorType type, TAutomaticColor automatic, TThemeColor theme, double tint, int32_t index,
                            int64_t rgb) {
        return InitFull(type, automatic, theme, tint, index, rgb, false);
    }
    static TExcelColor Automatic() { return FromAutomatic(TAutomaticColor::None); }
    static TExcelColor FromAutomatic(TAutomaticColor kind);
    static TExcelColor FromArgbValue(uint32_t argb);
    static TExcelColor FromArgbWithTint(uint32_t argb, double tint);
    static TExcelColor FromRgb(uint8_t red, uint8_t green, uint8_t blue, double tint = 0);
    static TExcelColor FromIndex(int32_t index) { return FromIndexWithTint(index, 0); }
    static TExcelColor FromIndexWithTint(int32_t index, double tint);
    static TExcelColor FromTheme(TThemeColor theme) { return FromThemeWithTint(theme, 0); }
    static TExcelColor FromThemeWithTint(TThemeColor theme, double tint);
    // The empty colour gives white with alpha 0.
    static TExcelColor FromUIColor(TUIColor color) { return FromArgbValue(color.ToArgb()); }
    static TExcelColor FromTColor(uint32_t color) { return FromUIColor(TUIColor::FromTColor(color)); }
    void Clear() { *this = TExcelColor(); }

    // Typed reads; ColorPropertyKindMismatch when the colour is of another type.
    int64_t GetRgb() const;
    TAutomaticColor GetAutomatic() const;
    TThemeColor GetTheme() const;
    // BIFF indexes 0..7 read as palette entries 1..8.
    int32_t GetIndex() const;
    bool IsAutomatic() const { return ColorType == TColorType::Automatic; }

    // Compares type, then the tint rounded to 8 places, then the value of the type only.
    static int32_t CompareTo(const TExcelColor& a, const TExcelColor& b);
    static bool Equals(const TExcelColor& a, const TExcelColor& b) { return CompareTo(a, b) == 0; }
    static bool NotEquals(const TExcelColor& a, const TExcelColor& b) { return !Equals(a, b); }
    // Any two automatic colours are the same colour, whatever their kinds and tints.
    static bool SameColor(const TExcelColor& a, const TExcelColor& b);
    uint32_t GetHashCode() const;
    // 6473 for every automatic colour; goes with SameColor.
    uint32_t GetHashCodeIgnoringAutomatic() const;

    friend bool operator==(const TExcelColor& a, const TExcelColor& b) { return Equals(a, b); }

    // The screen colour against a workbook (which may be absent: theme and palette
    // colours then give the empty colour). An automatic colour takes the default
    // when it is not empty.
    static TUIColor ToUIColorWithDefault(const TExcelColor& color, IValueWorkbook* workbook, TUIColor defaultColor);
    static TUIColor ToUIColor(const TExcelColor& color, IValueWorkbook* workbook) {
        return ToUIColorWithDefault(color, workbook, TUIColor::Empty());
    }
    static TUIColor AutomaticToUIColor(TAutomaticColor kind);
    // The system colour an automatic kind stands for; 0 for None and ChartNeutral.
    static TSystemColor AutomaticKindSystemColor(TAutomaticColor kind);
    // The colour's tint applied to the luminance; a tinted colour comes back opaque.
    static TUIColor ApplyTint(const TExcelColor& color, TUIColor uiColor);

    // 0-based nearest palette entry; 255 for automatic colours.
    static uint8_t GetPaletteIndex(const TExcelColor& color, IValueWorkbook* workbook);
    // The BIFF colour index to store; automatic kind None takes the default kind.
    static int32_t ToBiff8Index(const TExcelColor& color, IValueWorkbook* workbook, TAutomaticColor defaultKind);
    // ToBiff8Index remembered in the cache while palette and theme stay the same.
    static int32_t GetCachedPaletteIndex(const TExcelColor& color, IValueWorkbook* workbook,
                                         TAutomaticColor defaultKind, TColorIndexCache& cache);
    // A palette colour whose entry differs between the workbooks becomes the RGB of
    // the source's entry; other colours are kept.
    static TExcelColor AdaptToWorkbook(const TExcelColor& color, IValueWorkbook* source, IValueWorkbook* destination);

    // The low 15 bits of a stored 16-bit index: from 64 up automatic kinds, below
    // that a palette colour kept exactly (0..7 included).
    static TExcelColor FromBiff8Index(uint16_t index);
    // The 8-byte full colour of the extension records: type (0 automatic, 1 indexed,
    // 2 RGB, 3 theme), signed 16-bit tint / 32767, 4 value bytes. ReadFullColorAt
    // reads it from other offsets (the RGB bytes may stand apart from the other
    // values), with a fixed type (-1: read it) and the tint optionally as a double. Offsets outside the bytes raise
    // RangeCheck.
    static TExcelColor ReadFullColorAt(std::span<const uint8_t> bytes, std::size_t typeOffset, std::size_t tintOffset,
                                       int32_t fixedType, bool tintIs16Bit, std::size_t valueOffset,
                                       std::size_t rgbOffset);
    static TExcelColor ReadFullColor(std::span<const uint8_t> bytes) {
        return ReadFullColorAt(bytes, 0, 2, -1, true, 4, 4);
    }
};

// The type names messages print ("Automatic", "RGB", "Theme", "Indexed").
const char16_t* ColorTypeName(TColorType type);

} // namespace sorvelin::engine
