/*
 * Converts colours between ARGB words, platform colour values, hue-saturation-luminance and linear
 * light, with TUIColor as the type in the middle. The main hazards are channel order, since
 * platform values keep red in the low byte, and rounding, since the other two models hold doubles.
 * Conversions from TUIColor and back must therefore return the exact same bytes. Out-of-range
 * input is wrapped or clamped, at a stage that differs from model to model.
 */
#include "engine/foundation/UIColor.h"

#include <gtest/gtest.h>

#include "platform/Color.h"

using namespace sorvelin::engine;

TEST(UIColor, EmptyIsAValueOfItsOwn) {
    const TUIColor empty = TUIColor::Empty();
    EXPECT_TRUE(empty.IsEmpty());
    // The ARGB word looks like transparent white, so emptiness has to be asked with IsEmpty and
    // not read from the word.
    EXPECT_EQ(empty.ToArgb(), 0x00FFFFFFu);
    EXPECT_EQ(empty.A(), 0);
    EXPECT_EQ(empty.R(), 255);
    EXPECT_EQ(empty.ToInt64(), 0x00FFFFFF);

    // Opaque white has the same ARGB word as the empty colour's first word, yet is a colour.
    const TUIColor white(std::int32_t(-1));
    EXPECT_FALSE(white.IsEmpty());
    EXPECT_NE(white, empty);
    // The signed form extends the sign of the 32-bit word and gives -1, while the unsigned form
    // below fills with zeros.
    EXPECT_EQ(white.ToInt64(), -1);
    EXPECT_EQ(white.ToUInt64(), 0xFFFFFFFFull);
    // Transparent black is not empty either.
    EXPECT_FALSE(TUIColor(0u).IsEmpty());

    EXPECT_EQ(TUIColor::FromArgb(0x80, 1, 2, 3).ToArgb(), 0x80010203u);
    // The opaque alpha set by FromRgb is replaced, not blended.
    EXPECT_EQ(TUIColor::FromAlphaAndColor(0x10, TUIColor::FromRgb(1, 2, 3)).ToArgb(), 0x10010203u);
}

TEST(UIColor, PlatformColours) {
    EXPECT_TRUE(TUIColor::FromTColor(sorvelin::platform::clNone).IsEmpty());
    EXPECT_EQ(TUIColor::FromTColor(0x000000FF).ToArgb(), 0xFFFF0000u); // a colour reference: red in the low byte
    EXPECT_EQ(TUIColor::FromTColor(0x00332211).ToArgb(), 0xFF112233u);
    // System colours come from the one fixed table, opaque.
    EXPECT_EQ(TUIColor::FromTColor(0xFF000008).ToArgb(), 0xFF000000u); // window text
    for (std::uint32_t index : {0u, 5u, 13u, 30u}) {
        const std::uint32_t rgb = sorvelin::platform::SystemColorRGB(index);
        // The table value has red in the low byte and is swapped first. The swap clears the top
        // byte, so the opaque alpha is added afterwards.
        EXPECT_EQ(TUIColor::FromTColor(0xFF000000u | index).ToArgb(), 0xFF000000u | SwapRedAndBlue(rgb)) << index;
    }
    // Values outside the table give opaque white.
    EXPECT_EQ(TUIColor::FromTColor(0xFF00001F).ToArgb(), 0xFFFFFFFFu);
    EXPECT_EQ(TUIColor::FromTColor(0x20000000).ToArgb(), 0xFFFFFFFFu);

    EXPECT_EQ(TUIColor::Empty().ToTColor(), sorvelin::platform::clNone);
    // A platform value has no room for alpha, so 0x80 is lost on this way.
    EXPECT_EQ(TUIColor(0x80112233u).ToTColor(), 0x00332211u);
    EXPECT_EQ(SwapRedAndBlue(0xAA112233u), 0x00332211u);
}

TEST(UIColor, UnitValuesRoundHalvesToEven) {
    EXPECT_EQ(UnitToByte(0.5), 128); // 127.5
    EXPECT_EQ(UnitToByte(0.502), 128);
    // Values outside 0 to 1 are clamped and do not wrap around in the byte.
    EXPECT_EQ(UnitToByte(-1), 0);
    EXPECT_EQ(UnitToByte(2), 255);
    EXPECT_EQ(UnitToByte(1.5 / 255), 2); // 1.5 goes to the even 2
}

TEST(HSLColor, ConversionsAndTint) {
    const THSLColor red = THSLColor::FromUIColor(TUIColor::FromRgb(255, 0, 0));
    EXPECT_DOUBLE_EQ(red.Hue, 0);
    EXPECT_DOUBLE_EQ(red.Sat, 1);
    EXPECT_DOUBLE_EQ(red.Lum, 0.5);

    // The hue is an angle and wraps into 0 up to but not including 360; saturation is clamped
    // instead, as the 2 below shows.
    EXPECT_DOUBLE_EQ(THSLColor::Create(-30, 1, 0.5).Hue, 330);
    EXPECT_DOUBLE_EQ(THSLColor::Create(360, 1, 0.5).Hue, 0);
    EXPECT_DOUBLE_EQ(THSLColor::Create(-720, 1, 0.5).Hue, 0);
    EXPECT_DOUBLE_EQ(THSLColor::Create(10, 2, -1).Sat, 1);

    // Round trips through HSL for colours of every hue sector, grey included.
    for (std::uint32_t argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF336699u, 0xFFC0FFEEu, 0xFF808080u,
                               0xFFFFFFFFu, 0xFF000000u, 0xFFFF8000u}) {
        const THSLColor h = THSLColor::FromUIColor(TUIColor(argb));
        EXPECT_EQ(THSLColor::Create(h.Hue, h.Sat, h.Lum).ToUIColor().ToArgb(), argb) << std::hex << argb;
    }
    // Luminance 0.25 at full saturation gives a green of 0.5, which is 127.5 as a byte and rounds
    // to 128, or 0x80.
    EXPECT_EQ(THSLColor::Create(120, 1, 0.25).ToUIColor().ToArgb(), 0xFF008000u);

    // A negative tint scales the luminance down: 0.5 * (1 - 0.25) = 0.375. A positive one covers
    // part of the distance to 1: 0.5 + 0.5 * 0.5 = 0.75.
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(0.5, -0.25), 0.375);
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(0.5, 0.5), 0.75);
    EXPECT_DOUBLE_EQ(ApplyTintToLuminance(0.5, -3), 0); // the tint is clamped to -1
    // Inverts the tint: (0.75 - 0.5) / (1 - 0.5) = 0.5.
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0.5, 0.75), 0.5);
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0.5, 0.375), -0.25);
    // Equal luminances give 0 even at 1 and at 0, where the inverse formulas would divide by zero.
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(1, 1), 0);
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(TintBetweenLuminances(0, 0), 0);

    EXPECT_DOUBLE_EQ(HueSaturationDistance(10, 0.5, 10, 0.5), 0);
    // Opposite hues at full saturation: 100 * 0 + 32 * (1 + 1)^2.
    EXPECT_NEAR(HueSaturationDistance(0, 1, 180, 1), 128, 1e-9);

    // The hue is compared first: 10 is below 20, although the other two components are larger.
    EXPECT_EQ(THSLColor::Create(10, 0.5, 0.5).CompareTo(THSLColor::Create(20, 0, 0)), -1);
    EXPECT_EQ(THSLColor::Create(10, 0.5, 0.5).CompareTo(THSLColor::Create(10, 0.5, 0.5)), 0);
    EXPECT_EQ(THSLColor::Create(10, 0.5, 0.5).GetHashCode(), THSLColor::Create(10, 0.5, 0.5).GetHashCode());
}

TEST(ScRGBColor, TransferCurvesRoundTrip) {
    EXPECT_DOUBLE_EQ(SrgbToLinear(0), 0);
    EXPECT_DOUBLE_EQ(SrgbToLinear(1), 1);
    // The threshold itself still belongs to the straight part of the curve, a plain division by
    // 12.92.
    EXPECT_DOUBLE_EQ(SrgbToLinear(0.04045), 0.04045 / 12.92);
    EXPECT_NEAR(SrgbToLinear(0.5), 0.214041140, 1e-9);
    EXPECT_NEAR(LinearToSrgb(0.214041140), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(LinearToSrgb(2), 1); // clamped

    // Red and green run through the byte range in opposite directions. Blue steps by 7, which is
    // odd, so it also takes each of the 256 values once.
    for (std::uint32_t v = 0; v < 256; ++v) {
        const TUIColor c = TUIColor::FromRgb(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                             static_cast<std::uint8_t>((v * 7) & 0xFF));
        ASSERT_EQ(TScRGBColor::FromUIColor(c).ToUIColor(), c) << v;
    }
    // Components are kept unclamped; the bytes clamp.
    const TScRGBColor bright = TScRGBColor::Create(1.5, -0.5, 0.5);
    EXPECT_DOUBLE_EQ(bright.R, 1.5);
    EXPECT_EQ(bright.RedByte(), 255);
    EXPECT_EQ(bright.GreenByte(), 0);
    // Red and green tie, so the blue component decides.
    EXPECT_EQ(TScRGBColor::Create(0, 0, 1).CompareTo(TScRGBColor::Create(0, 0, 0.5)), 1);
}
