/*
 * Checks how colours are built, compared, converted and resolved to screen values, for cell
 * colours, drawing colours with transforms, and the 56-entry workbook palette. Indexed colours are
 * looked up in a workbook's palette, and RGB colours go the other way, to the nearest entry. Three
 * numberings meet here: palette entries start at 0, colour indexes at 1 and BIFF8 indexes at 8, so
 * red is 2, 3 and 10. Stub workbooks supply the palette and theme, and a null workbook shows what
 * resolves without one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/formats/PaletteRecord.h"
#include "engine/foundation/ColorIndexCache.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/ExcelColor.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Sets the whole transform list of a colour; an empty list therefore strips the transforms it had.
TDrawingColor With(TDrawingColor c, std::initializer_list<TColorTransform> transforms) {
    return TDrawingColor::WithTransforms(c, TColorTransformArray(transforms));
}

// ---- Excel colours ----

TEST(ExcelColorTest, BiffIndexes) {
    // Index 57 is one past the 56 palette colours and matches BIFF8 index 64 (57 + 7), hence the
    // default foreground. The raw index stays readable afterwards.
    const TExcelColor i57 = TExcelColor::FromIndex(57);
    EXPECT_TRUE(i57.IsAutomatic());
    EXPECT_EQ(TAutomaticColor::DefaultForeground, i57.GetAutomatic());
    EXPECT_EQ(57, i57.Index);
    // The same number means different things in the two numberings: 64 is a plain automatic colour
    // as an index but the default foreground as a BIFF8 index. With 0x8040 the high bit is
    // disregarded and 0x40, again 64, decides.
    EXPECT_EQ(TAutomaticColor::None, TExcelColor::FromIndex(64).GetAutomatic());
    EXPECT_EQ(TAutomaticColor::DefaultForeground, TExcelColor::FromBiff8Index(64).GetAutomatic());
    EXPECT_EQ(TAutomaticColor::DefaultForeground, TExcelColor::FromBiff8Index(0x8040).GetAutomatic());
    EXPECT_EQ(TAutomaticColor::FontAutomatic, TExcelColor::FromBiff8Index(0x7FFF).GetAutomatic());

    // BIFF8 indexes below 8 also name the first palette entries. Index 3 reads as one-based 4 and
    // must go back as 3, not as 11 (entry 3 + 8).
    const TExcelColor three = TExcelColor::FromBiff8Index(3);
    EXPECT_EQ(4, three.GetIndex());
    EXPECT_EQ(3, TExcelColor::ToBiff8Index(three, nullptr, TAutomaticColor::None));

    // A plain automatic colour has no number of its own, so the caller's last argument picks it:
    // 32767 for fonts, 65 for backgrounds. A specific automatic kind such as Index127 overrides
    // that argument.
    const TExcelColor none = TExcelColor::Automatic();
    EXPECT_EQ(32767, TExcelColor::ToBiff8Index(none, nullptr, TAutomaticColor::FontAutomatic));
    EXPECT_EQ(65, TExcelColor::ToBiff8Index(none, nullptr, TAutomaticColor::DefaultBackground));
    EXPECT_EQ(127, TExcelColor::ToBiff8Index(TExcelColor::FromAutomatic(TAutomaticColor::Index127), nullptr,
                                             TAutomaticColor::DefaultBackground));

    // RGB and theme colours take the nearest palette entry.
    TPaletteBookStub book;
    // Pure red matches entry 2 and is written as 2 + 8 = 10. GetPaletteIndex returns the bare
    // entry, or 255 for an automatic colour, which has none.
    EXPECT_EQ(10, TExcelColor::ToBiff8Index(TExcelColor::FromRgb(255, 0, 0), &book, TAutomaticColor::None));
    EXPECT_EQ(2, TExcelColor::GetPaletteIndex(TExcelColor::FromRgb(250, 5, 5), &book));
    EXPECT_EQ(255, TExcelColor::GetPaletteIndex(none, &book));
}

// Tints are clamped to the range -1 to 1. NaN has to become a real number too, since it would
// never compare equal to itself; it ends at -1.
TEST(ExcelColorTest, ConstructionChecksAndClamps) {
    EXPECT_EQ(1, TExcelColor::FromRgb(1, 2, 3, 1.5).Tint);
    EXPECT_EQ(-1, TExcelColor::FromRgb(1, 2, 3, -2).Tint);
    EXPECT_EQ(-1, TExcelColor::FromRgb(1, 2, 3, NAN).Tint);
    EXPECT_EQ(0xFFFFFFFFll,
              TExcelColor::Init(TColorType::RGB, TAutomaticColor::None, TThemeColor::None, 0, 0, 0x1FFFFFFFFll).RGB);
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([] { TExcelColor::FromTheme(TThemeColor::None); }));
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([] { TExcelColor::FromTheme(static_cast<TThemeColor>(12)); }));
    EXPECT_EQ(
        u"Cannot read property \"TExcelColor.RGB\". The class contains a color of type \"Theme\" and the property "
        u"\"TExcelColor.RGB\" is only valid when ColorType is of kind \"RGB\".",
        MessageOf([] { TExcelColor::FromTheme(TThemeColor::Accent1).GetRgb(); }));
    // A zero-filled colour is the plain automatic colour.
    EXPECT_EQ(TExcelColor(), TExcelColor::Automatic());
}

// Tints that differ by a tiny amount, here 1e-9, count as equal, so their hashes must agree as
// well. A difference of 0.0001 is already another colour.
TEST(ExcelColorTest, EqualityAndHashes) {
    const TExcelColor a = TExcelColor::FromRgb(10, 20, 30, 0.1);
    const TExcelColor b = TExcelColor::FromRgb(10, 20, 30, 0.100000001);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_NE(a, TExcelColor::FromRgb(10, 20, 30, 0.1001));

    const TExcelColor none = TExcelColor::Automatic();
    const TExcelColor font = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    // SameColor treats all automatic kinds compared here as one, while Equals tells them apart.
    // GetHashCodeIgnoringAutomatic is the hash that goes with SameColor; pairing it with the other
    // comparison's hash would lose matches.
    EXPECT_TRUE(TExcelColor::SameColor(none, font));
    EXPECT_FALSE(TExcelColor::Equals(none, font));
    EXPECT_EQ(none.GetHashCodeIgnoringAutomatic(), font.GetHashCodeIgnoringAutomatic());
    EXPECT_FALSE(TExcelColor::SameColor(none, a));
    // Fields of other types take no part.
    TExcelColor odd = TExcelColor::FromIndex(5);
    odd.RGB = 42;
    EXPECT_EQ(odd, TExcelColor::FromIndex(5));
}

TEST(ExcelColorTest, Resolution) {
    TPaletteBookStub book;
    const TUIColor white(0xFFFFFFFFu), red(0xFFFF0000u);
    EXPECT_EQ(white, TExcelColor::ToUIColor(TExcelColor::FromAutomatic(TAutomaticColor::DefaultBackground), nullptr));
    EXPECT_EQ(TUIColor(0xFF000000u), TExcelColor::ToUIColor(TExcelColor::Automatic(), nullptr));
    EXPECT_EQ(red, TExcelColor::ToUIColorWithDefault(TExcelColor::Automatic(), nullptr, red));
    // The tint also applies to the default the caller passes: red lightened by 0.5 goes from
    // FF0000 to FF8080.
    const TExcelColor tintedAutomatic =
        TExcelColor::InitFull(TColorType::Automatic, TAutomaticColor::None, TThemeColor::None, 0.5, 0, 0, false);
    EXPECT_EQ(TUIColor(0xFFFF8080u), TExcelColor::ToUIColorWithDefault(tintedAutomatic, nullptr, red));
    // An indexed colour means nothing without a palette, so a null workbook gives the empty
    // colour. With a workbook, index 3 is entry 2, red.
    EXPECT_TRUE(TExcelColor::ToUIColor(TExcelColor::FromIndex(3), nullptr).IsEmpty());
    EXPECT_EQ(red, TExcelColor::ToUIColor(TExcelColor::FromIndex(3), &book));
    // The built-in scheme's accent 1 is 4F81BD; a tint makes it lighter and opaque.
    EXPECT_EQ(TUIColor(0xFF4F81BDu), TExcelColor::ToUIColor(TExcelColor::FromTheme(TThemeColor::Accent1), &book));
    EXPECT_EQ(TUIColor(0xFFFFFFFFu), TExcelColor::ToUIColor(TExcelColor::FromArgbWithTint(0x80000000u, 1), &book));
    EXPECT_EQ(TUIColor(0xFF000000u), TExcelColor::ToUIColor(TExcelColor::FromTheme(TThemeColor::Foreground1), &book));
}

TEST(ExcelColorTest, FullColors) {
    // Eight bytes, low byte first: a 16-bit type, a signed 16-bit tint, then four bytes of value.
    // For type 2 the value is red, green, blue and alpha, giving FF112233.
    const uint8_t rgb[] = {0x02, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0xFF};
    const TExcelColor c = TExcelColor::ReadFullColor(rgb);
    EXPECT_EQ(0xFF112233, c.GetRgb());
    EXPECT_EQ(0, c.Tint);

    const uint8_t theme[] = {0x03, 0x00, 0x00, 0x80, 0x05, 0, 0, 0}; // tint -32768 / 32767 is below -1
    EXPECT_EQ(TExcelColor::FromThemeWithTint(TThemeColor::Accent2, -1), TExcelColor::ReadFullColor(theme));
    // The tint word 0x3FFF is about 0.5, yet the result equals the untinted indexed colour.
    const uint8_t indexed[] = {0x01, 0x00, 0xFF, 0x3F, 0x0A, 0, 0, 0};
    EXPECT_EQ(TExcelColor::FromBiff8Index(10), TExcelColor::ReadFullColor(indexed));
    const uint8_t badTheme[] = {0x03, 0x00, 0x00, 0x00, 0x0C, 0, 0, 0};
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([&] { TExcelColor::ReadFullColor(badTheme); }));
    // Type 4 stands for no colour, so its value 0x0C is not checked, although the same value is
    // refused as a theme colour just above.
    const uint8_t notSet[] = {0x04, 0x00, 0x00, 0x00, 0x0C, 0, 0, 0};
    EXPECT_EQ(TExcelColor::Automatic(), TExcelColor::ReadFullColor(notSet));
    EXPECT_ENGINE_ERROR(TExcelColor::ReadFullColor(std::span(rgb, 7)), TEngineError::FileInvalid); // short bytes
}

TEST(ExcelColorTest, CachedPaletteIndexFollowsPaletteChanges) {
    TPaletteBookStub book;
    TColorIndexCache cache;
    const TExcelColor red = TExcelColor::FromRgb(255, 0, 0);
    EXPECT_EQ(10, TExcelColor::GetCachedPaletteIndex(red, &book, TAutomaticColor::None, cache));
    // The cache hands back the one-based index 3, whereas the call that filled it returned the
    // BIFF8 index 10.
    int32_t index = 0;
    EXPECT_TRUE(TColorIndexCache::TryGetIndex(cache, red, &book, index));
    EXPECT_EQ(3, index);
    EXPECT_FALSE(TColorIndexCache::TryGetIndex(cache, TExcelColor::FromRgb(254, 0, 0), &book, index));

    // The palette changes: red now lives at entry 20 only.
    book.Palette->SetColor(2, TUIColor(0xFF000001u));
    book.Palette->SetColor(20, TUIColor(0xFFFF0000u));
    // A stale hit would still answer 3, whose entry is now nearly black. After the change the
    // lookup must miss, and the next call searches again and finds entry 20, 20 + 8 = 28.
    EXPECT_FALSE(TColorIndexCache::TryGetIndex(cache, red, &book, index));
    EXPECT_EQ(28, TExcelColor::GetCachedPaletteIndex(red, &book, TAutomaticColor::None, cache));
    EXPECT_EQ(28, TExcelColor::GetCachedPaletteIndex(red, &book, TAutomaticColor::None, cache));
}

// An index survives the move to another workbook if both palettes hold the same colour there.
// Index 5 is entry 4, which the source changed, so it becomes a fixed RGB value.
TEST(ExcelColorTest, AdaptToWorkbook) {
    TPaletteBookStub source, destination;
    source.Palette->SetColor(4, TUIColor(0xFF123456u));
    EXPECT_EQ(TExcelColor::FromArgbValue(0xFF123456u),
              TExcelColor::AdaptToWorkbook(TExcelColor::FromIndex(5), &source, &destination));
    EXPECT_EQ(TExcelColor::FromIndex(6),
              TExcelColor::AdaptToWorkbook(TExcelColor::FromIndex(6), &source, &destination));
}

// ---- drawing colours ----

TEST(DrawingColorTest, TransformsApplyInOrder) {
    // Grey 128 has a luminance near 0.5. Scaling first gives 0.5 * 0.75 + 0.25 = 0.625; adding
    // first gives (0.5 + 0.25) * 0.75 = 0.5625. The tolerance absorbs rounding to 8-bit channels.
    const TDrawingColor grey = TDrawingColor::FromRgb(128, 128, 128);
    const TColorTransform mod = TColorTransform::Create(TColorTransformType::LumMod, 0.75);
    const TColorTransform off = TColorTransform::Create(TColorTransformType::LumOff, 0.25);
    const double modThenOff = THSLColor::FromUIColor(TDrawingColor::ToUIColor(With(grey, {mod, off}), nullptr)).Lum;
    const double offThenMod = THSLColor::FromUIColor(TDrawingColor::ToUIColor(With(grey, {off, mod}), nullptr)).Lum;
    EXPECT_NEAR(0.625, modThenOff, 0.003);
    EXPECT_NEAR(0.5625, offThenMod, 0.003);

    // Tint works on linear light: black mixed halfway to white is 0.5 linear, which is 188 in sRGB
    // and not 128.
    const TUIColor tinted = TDrawingColor::ToUIColor(
        With(TDrawingColor::FromRgb(0, 0, 0), {TColorTransform::Create(TColorTransformType::Tint, 0.5)}), nullptr);
    EXPECT_EQ(TUIColor::FromRgb(188, 188, 188), tinted);

    // Blue has hue 240, and adding 400 gives 640. The result is hue 0 and not 280, so the sum is
    // not wrapped around the circle.
    const TUIColor hue =
        TColorTransform::Apply(TColorTransform::Create(TColorTransformType::HueOff, 400), TUIColor::FromRgb(0, 0, 255));
    EXPECT_EQ(0, THSLColor::FromUIColor(hue).Hue);
    EXPECT_EQ(TUIColor(0x80FF0000u), TColorTransform::Apply(TColorTransform::Create(TColorTransformType::AlphaMod, 0.5),
                                                            TUIColor(0xFFFF0000u)));
    EXPECT_EQ(TUIColor(0x00000000u), TDrawingColor::ToUIColor(TDrawingColor::Transparent(), nullptr));
}

TEST(DrawingColorTest, PresetAndSystemColors) {
    // Preset colours are numbered 1 to 140. Zero is left free as the answer of PresetColorFromName
    // for an unknown name.
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([] { TDrawingColor::FromPreset(0); }));
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([] { TDrawingColor::FromPreset(141); }));
    EXPECT_EQ(TEngineError::ColorEnumInvalid, ErrorOf([] { TDrawingColor::FromSystem(31); }));
    EXPECT_TRUE(TDrawingColor::FromTheme(TThemeColor::None).IsPlaceholder());

    struct TCase {
        TPresetColor Preset;
        const char16_t* Name;
        uint32_t Rgb;
    };
    for (const TCase& c : {TCase{1, u"aliceBlue", 0xF0F8FF}, TCase{8, u"black", 0}, TCase{25, u"dkBlue", 0x00008B},
                           TCase{67, u"ltBlue", 0xADD8E6}, TCase{82, u"medAquamarine", 0x66CDAA},
                           TCase{140, u"yellowGreen", 0x9ACD32}}) {
        EXPECT_EQ(c.Name, PresetColorName(c.Preset));
        EXPECT_EQ(c.Preset, PresetColorFromName(c.Name));
        EXPECT_EQ(TUIColor(0xFF000000u | c.Rgb),
                  TDrawingColor::ToUIColor(TDrawingColor::FromPreset(c.Preset), nullptr));
    }
    // Long forms and "Grey" name the same colours; other names none.
    EXPECT_EQ(PresetColorFromName(u"dkBlue"), PresetColorFromName(u"darkBlue"));
    EXPECT_EQ(PresetColorFromName(u"ltGray"), PresetColorFromName(u"lightGrey"));
    EXPECT_EQ(0, PresetColorFromName(u"darkBlu"));
    EXPECT_EQ(TUIColor::FromRgb(255, 255, 225),
              TDrawingColor::ToUIColor(TDrawingColor::FromSystemColorIndex(80), nullptr));
    EXPECT_EQ(TDrawingColor::Transparent(), TDrawingColor::FromSystemColorIndex(74));
    EXPECT_EQ(64, TDrawingColor::SystemColorToIndex(TSystemColors::WindowText));
    EXPECT_EQ(-1, TDrawingColor::SystemColorToIndex(12));
    EXPECT_EQ(u"infoBackground", SystemColorName(21));
}

TEST(DrawingColorTest, EqualityIgnoresTransformsOnlyInTheHash) {
    const TDrawingColor plain = TDrawingColor::FromRgb(1, 2, 3);
    const TDrawingColor shaded = With(plain, {TColorTransform::Create(TColorTransformType::Shade, 0.5)});
    EXPECT_NE(plain, shaded);
    // Leaving transforms out of the hash is allowed: equal colours still hash alike, and unequal
    // ones may collide.
    EXPECT_EQ(plain.GetHashCode(), shaded.GetHashCode());
    EXPECT_EQ(plain, With(shaded, {}));
    EXPECT_TRUE(TDrawingColor::WithTransforms(shaded, {}).GetTransforms().empty());
    EXPECT_LT(TDrawingColor::CompareTo(plain, shaded), 0);

    // The substituted colour's own transforms come first and the placeholder's follow, giving
    // shade, then tint. Order matters because transforms are applied in sequence.
    const TDrawingColor placeholder =
        With(TDrawingColor::FromTheme(TThemeColor::None), {TColorTransform::Create(TColorTransformType::Tint, 0.5)});
    const TDrawingColor replaced = TDrawingColor::ReplacePlaceholder(placeholder, shaded);
    ASSERT_EQ(2u, replaced.GetTransforms().size());
    EXPECT_EQ(TColorTransformType::Shade, replaced.GetTransforms()[0].ColorTransformType);
    EXPECT_EQ(TEngineError::ColorPropertyKindMismatch, ErrorOf([&] { plain.GetHsl(); }));
}

TEST(DrawingColorTest, ThemeColorsDefinedByThemeColorsAreRefused) {
    // A theme whose entries are themselves theme colours could be followed without end, so
    // resolving through this workbook must raise an error.
    class TLoopBook : public TFontTableStub {
    public:
        TDrawingColor GetColorTheme(TThemeColor) override { return TDrawingColor::FromTheme(TThemeColor::Accent1); }
    } book;
    EXPECT_EQ(TEngineError::InternalError,
              ErrorOf([&] { TDrawingColor::ToUIColor(TDrawingColor::FromTheme(TThemeColor::Accent2), &book); }));
}

// ---- palette ----

TEST(PaletteRecordTest, DefaultPaletteIsThePublishedOne) {
    std::ifstream in(std::string(SORVELIN_FIXTURES) + "/engine/formats/default_palette.txt");
    std::string line;
    int32_t entry = 0;
    const TPaletteRecord& palette = DefaultPalette();
    while (std::getline(in, line)) {
        // The fixture holds one hexadecimal RGB value per line, in entry order; the opaque alpha
        // is added here because GetColor returns it.
        EXPECT_EQ(0xFF000000u | std::stoul(line, nullptr, 16), palette.GetColor(entry).ToArgb()) << entry;
        ++entry;
    }
    EXPECT_EQ(56, entry);
    EXPECT_TRUE(palette.IsDefault());
    EXPECT_EQ(0x00FFFFFFu, palette.GetStoredColor(1));
    EXPECT_EQ(TEngineError::PropertyIndexOutOfRange, ErrorOf([&] { palette.GetColor(56); }));
    EXPECT_EQ(u"The index \"-1\" of the property \"Palette Color Index\" is not in the range 0-55",
              MessageOf([&] { palette.GetLabColor(-1); }));
}

TEST(PaletteRecordTest, ShortPalettesTakeTheDefaultEntries) {
    // The body starts with a 16-bit count, here 16, followed by four bytes per colour: red, green,
    // blue and a zero.
    TBytes body{16, 0};
    for (int i = 0; i < 16; ++i)
        body.insert(body.end(), {static_cast<uint8_t>(i), 1, 2, 0});
    TPaletteRecord palette(PaletteRecordId, body);
    EXPECT_EQ(TUIColor::FromRgb(15, 1, 2), palette.GetColor(15));
    EXPECT_EQ(DefaultPalette().GetColor(16), palette.GetColor(16));
    // Loading fills the record up to 56 entries, so its size is 2 + 56 * 4 = 226 and the count
    // word is rewritten to 56.
    EXPECT_EQ(226, palette.TotalSizeNoHeaders());
    EXPECT_EQ(56, palette.GetWord(0));
    EXPECT_ENGINE_ERROR(TPaletteRecord(PaletteRecordId, TBytes{7}), TEngineError::RangeCheck);
}

TEST(PaletteRecordTest, ChangingEntries) {
    std::unique_ptr<TPaletteRecord> palette = CreateDefaultPalette();
    palette->SetColor(9, TUIColor::FromRgb(0, 255, 0));
    EXPECT_EQ(0x0000FF00u, palette->GetStoredColor(9));
    EXPECT_EQ(1, palette->Version());
    EXPECT_FALSE(palette->IsDefault());
    const std::unique_ptr<TPaletteRecord> copy = palette->Clone();
    // IsDefault looks at the colours and not at the version, so putting the old value back makes
    // the palette default again. The clone has its own entries and keeps the green.
    palette->SetColor(9, DefaultPalette().GetColor(9));
    EXPECT_TRUE(palette->IsDefault());
    EXPECT_FALSE(copy->IsDefault());
    EXPECT_EQ(1, copy->Version());

    const TUIColor magenta = TUIColor::FromRgb(255, 0, 255);
    EXPECT_TRUE(palette->ContainsColor(magenta));
    palette->SetColor(25, TUIColor::FromRgb(0, 0, 0));
    EXPECT_FALSE(palette->ContainsColor(magenta));
    EXPECT_EQ(magenta, palette->GetColor(6));

    // Stored values run blue, green, red from the high byte down, with the top byte zero. GetColor
    // still returns alpha 0x80, so alpha is kept apart from the stored value.
    palette->SetColor(3, TUIColor(0x80102030u));
    EXPECT_EQ(0x00302010u, palette->GetStoredColor(3));
    EXPECT_EQ(TUIColor(0x80102030u), palette->GetColor(3));
    EXPECT_EQ(TEngineError::TooManyRecordEntries, ErrorOf([&] { palette->SetColor(56, magenta); }));
}

TEST(PaletteRecordTest, NearestEntryTakesTheFirstOfEqualDistances) {
    TFontTableStub book; // the default palette
    // NearestColorIndex counts from 1, so red at entry 2 is 3.
    EXPECT_EQ(3, book.NearestColorIndex(TUIColor::FromRgb(255, 0, 0)));
    // Magenta is at entries 7 and 26.
    EXPECT_EQ(7, book.NearestColorIndex(TUIColor::FromRgb(255, 0, 255)));
    EXPECT_EQ(7, book.NearestColorIndex(TUIColor::FromRgb(250, 5, 250)));
    // A reddish colour never goes to an entry on the other side of the a* axis.
    const int32_t n = book.NearestColorIndex(TUIColor::FromRgb(200, 150, 150));
    EXPECT_GT(ColorToLab(book.GetColorPalette(n)).A, 0);
}

} // namespace
} // namespace sorvelin::engine::test
