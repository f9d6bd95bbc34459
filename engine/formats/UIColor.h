#pragma once
// A concrete screen colour: one 32-bit ARGB value, or the empty colour (no
// colour at all, distinct from every real colour). Every colour of the engine
// resolves to one of these. Only what the rich-text code needs is here so far;
// the colour-space arithmetic comes with the palette and theme.
#include <cstdint>

namespace sorvelin::engine {

struct TUIColor {
    std::uint32_t Argb = 0;      // alpha 24-31, red 16-23, green 8-15, blue 0-7
    std::uint32_t EmptyFlag = 0; // 0 for every real colour; the empty colour has both words all ones

    static constexpr TUIColor Create(std::uint32_t argb) { return TUIColor{argb, 0}; }
    static constexpr TUIColor FromArgbValue(std::uint32_t argb) { return Create(argb); }
    static constexpr TUIColor FromArgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Create(static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                      static_cast<std::uint32_t>(g) << 8 | b);
    }
    // Opaque.
    static constexpr TUIColor FromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return FromArgb(255, r, g, b); }
    static constexpr TUIColor Empty() { return TUIColor{0xFFFFFFFFu, 0xFFFFFFFFu}; }

    constexpr bool IsEmpty() const { return Argb == 0xFFFFFFFFu && EmptyFlag == 0xFFFFFFFFu; }
    // The empty colour gives 0x00FFFFFF.
    constexpr std::uint32_t ToArgb() const { return IsEmpty() ? 0x00FFFFFFu : Argb; }
    constexpr std::uint8_t A() const { return IsEmpty() ? 0 : static_cast<std::uint8_t>(Argb >> 24); }
    constexpr std::uint8_t R() const { return static_cast<std::uint8_t>(Argb >> 16); }
    constexpr std::uint8_t G() const { return static_cast<std::uint8_t>(Argb >> 8); }
    constexpr std::uint8_t B() const { return static_cast<std::uint8_t>(Argb); }

    // Both words, alpha included.
    static constexpr bool Equals(const TUIColor& a, const TUIColor& b) {
        return a.Argb == b.Argb && a.EmptyFlag == b.EmptyFlag;
    }
    static constexpr bool NotEquals(const TUIColor& a, const TUIColor& b) { return !Equals(a, b); }
    friend constexpr bool operator==(const TUIColor& a, const TUIColor& b) { return Equals(a, b); }
};

} // namespace sorvelin::engine
