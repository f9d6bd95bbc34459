#pragma once
// The platform colour value: 0x00BBGGRR for an RGB colour, 0xFF0000nn for
// system colour nn, 0x1FFFFFFF for "no colour".
#include <cstdint>

namespace sorvelin::platform {

using TColor = uint32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clNavy = 0x800000;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr bool IsSystemColor(TColor c) {
    return (c & 0xFF000000u) == clSystemColor;
}

// The fixed desktop colour of system colour index nn (0..30); out-of-range indexes give white.
// Every writer that needs an RGB value for a system colour goes through this one table.
uint32_t SystemColorRGB(uint32_t index);

// An RGB value (0x00BBGGRR) for any colour: system colours through the table above.
inline TColor ColorToRGB(TColor c) {
    return IsSystemColor(c) ? SystemColorRGB(c & 0xFF) : (c & 0x00FFFFFF);
}

} // namespace sorvelin::platform
