#pragma once
// The colour of a cell format or rich-text run as the user chose it: automatic,
// RGB, theme colour or palette index, each with a tint. Only the record and its
// comparison live here so far; resolution against a workbook comes with the
// palette and theme.
#include <cstdint>

namespace sorvelin::engine {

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

// A zero-filled record is the automatic colour of kind None.
struct TExcelColor {
    TColorType ColorType = TColorType::Automatic;
    // The kind of an automatic colour (the constructor Automatic() takes the plain name).
    TAutomaticColor AutomaticKind = TAutomaticColor::None;
    int64_t RGB = 0;   // 0xAARRGGBB in the low 32 bits
    int32_t Index = 0; // 1-based palette entry
    TThemeColor Theme = TThemeColor::Background1;
    double Tint = 0;

    static TExcelColor Automatic() { return FromAutomatic(TAutomaticColor::None); }
    static TExcelColor FromAutomatic(TAutomaticColor kind);
    static TExcelColor FromArgbValue(uint32_t argb);
    static TExcelColor FromArgbWithTint(uint32_t argb, double tint);
    static TExcelColor FromRgb(uint8_t red, uint8_t green, uint8_t blue, double tint = 0);

    bool IsAutomatic() const { return ColorType == TColorType::Automatic; }

    // Compares type, then the tint rounded to 8 places, then the value of the type only.
    static int32_t CompareTo(const TExcelColor& a, const TExcelColor& b);
    static bool Equals(const TExcelColor& a, const TExcelColor& b) { return CompareTo(a, b) == 0; }

    friend bool operator==(const TExcelColor& a, const TExcelColor& b) { return Equals(a, b); }
};

} // namespace sorvelin::engine
