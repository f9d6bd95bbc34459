// The fill, line and colour properties of a shape's property table turned
// into fill, line and colour objects and back. A shape that came with such
// objects keeps them and answers them unchanged, so that what the properties
// cannot hold survives; the properties give the xls form.
#include <algorithm>
#include <cmath>

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShadow.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// Property ids of the option table. FillGroup and LineGroup are the boolean groups of fill and
// line, and also the last ids of their ranges: ForgetGivenFillOrLine uses them as bounds, so
// 0x01BF still belongs to the fill and 0x01C0 is the first id of the line.
constexpr std::int32_t FillType = 0x0180;
constexpr std::int32_t FillColor = 0x0181;
constexpr std::int32_t FillOpacity = 0x0182;
constexpr std::int32_t FillBackColor = 0x0183;
constexpr std::int32_t FillBackOpacity = 0x0184;
constexpr std::int32_t FillBlip = 0x0186;
constexpr std::int32_t FillAngle = 0x018B;
constexpr std::int32_t FillFocus = 0x018C;
constexpr std::int32_t FillShadeColors = 0x0197;
constexpr std::int32_t FillGroup = 0x01BF;
constexpr std::int32_t LineColor = 0x01C0;
constexpr std::int32_t LineOpacity = 0x01C1;
constexpr std::int32_t LineBackColor = 0x01C2;
constexpr std::int32_t LineWidth = 0x01CB;
constexpr std::int32_t LineGroup = 0x01FF;
constexpr std::int32_t ShadowColor = 0x0201;
constexpr std::int32_t ShadowHighlight = 0x0202;
constexpr std::int32_t ShadowOpacity = 0x0204;
constexpr std::int32_t PictureTransparent = 0x0107;
// System colours whose sources point at each other deeper than this decode as transparent.
constexpr std::int32_t MaxColorDepth = 21;

// Opacity is added as one more alpha transform after those the colour already has. At 1 or above
// the colour comes back untouched, so an alpha of its own survives; a negative opacity counts as
// 0.
TDrawingColor WithAlpha(const TDrawingColor& color, double opacity) {
    if (opacity >= 1) return color;
    TColorTransformArray transforms = color.GetTransforms();
    transforms.push_back(TColorTransform::Create(TColorTransformType::Alpha, std::max(0.0, opacity)));
    return TDrawingColor::WithTransforms(color, transforms);
}

// The alpha transform of the colour, 1 without one.
bool IsTransparent(const TDrawingColor& color) {
    // Zero or less is fully transparent; a colour that is only partly see-through does not count.
    return ColorAlpha(color) <= 0;
}

// Narrows a channel after arithmetic that may leave the byte range: 300 gives 255 and -20 gives 0,
// where a bare cast would wrap.
std::uint8_t Clamp255(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The number is the image type a blip store entry reports. An unlisted type still gets a usable
// generic name instead of an error.
std::u16string ImageTypeToMimeType(std::int32_t imageType) {
    switch (imageType) {
    case 0:
        return u"image/x-emf";
    case 1:
        return u"image/x-wmf";
    case 2:
        return u"image/jpeg";
    case 3:
        return u"image/png";
    case 4:
        return u"image/bmp";
    case 5:
        return u"image/pict";
    case 6:
        return u"image/tiff";
    case 7:
        return u"image/gif";
    default:
        return u"application/octet-stream";
    }
}

// Builds the array GetGradientFill reads back: a 6-byte header (the count twice, then the entry
// size 8), then 8 bytes a stop, the stored colour followed by the position in 16.16 fixed point.
// Three stops make 6 + 3 * 8 = 30 bytes.
std::vector<std::uint8_t> BuildShadeColors(IValueWorkbook* workbook, const TDrawingGradientStops& stops,
                                           bool reversed) {
    std::vector<std::uint8_t> out;
    const auto count = static_cast<std::uint32_t>(stops.size());
    AppendUInt16(out, count);
    AppendUInt16(out, count);
    AppendUInt16(out, 8);
    for (std::size_t k = 0; k < stops.size(); ++k) {
        // Reversing flips both the order and the positions, so the entries stay ascending: a stop
        // at 0.25 is written as 0.75, which is 0xC000 in fixed point.
        const TDrawingGradientStop& stop = stops[reversed ? stops.size() - 1 - k : k];
        AppendUInt32(out, TEscherOPTRecord::ColorToStored(workbook, stop.Color, 0));
        AppendUInt32(out, TEscherOPTRecord::ToFixed(reversed ? 1 - stop.Position : stop.Position));
    }
    return out;
}

// Keeps the alphas that the shade array has no room for, since its entries hold only colour and
// position. Each is clamped to 0..1 and rounded to a byte, so 0.5 becomes 128.
std::vector<std::uint8_t> BuildStopOpacities(const TDrawingGradientStops& stops) {
    std::vector<std::uint8_t> out;
    for (const TDrawingGradientStop& stop : stops) {
        const double alpha = std::clamp(ColorAlpha(stop.Color), 0.0, 1.0);
        out.push_back(static_cast<std::uint8_t>(std::lround(alpha * 255)));
    }
    return out;
}

// The 8 by 8 bitmaps of the preset patterns, a row a byte from the top, the leftmost pixel in the high bit; a set
// bit shows the foreground colour. Office Art keeps a pattern fill as such a bitmap with its two colours.
constexpr std::uint8_t PatternBits[54][8] = {
    {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}, // pct5
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, // pct10
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, // pct20
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, // pct25
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}, // pct30
    {0xAA, 0x55, 0xAA, 0x54, 0xAA, 0x55, 0xAA, 0x45}, // pct40
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, // pct50
    {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55}, // pct60
    {0xFE, 0x55, 0xEF, 0x55, 0xFE, 0x55, 0xEF, 0x55}, // pct70
    {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB}, // pct75
    {0x77, 0xDF, 0x77, 0xFD, 0x77, 0xDF, 0x77, 0xFD}, // pct80
    {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF}, // pct90
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, // horz
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, // vert
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // ltHorz
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, // ltVert
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, // dkHorz
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, // dkVert
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, // narHorz
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, // narVert
    {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}, // dashHorz
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}, // dashVert
    {0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88}, // cross
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}, // dnDiag
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, // upDiag
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // ltDnDiag
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // ltUpDiag
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99}, // dkDnDiag
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99}, // dkUpDiag
    {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83}, // wdDnDiag
    {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1}, // wdUpDiag
    {0x88, 0x44, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00}, // dashDnDiag
    {0x11, 0x22, 0x44, 0x88, 0x00, 0x00, 0x00, 0x00}, // dashUpDiag
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // diagCross
    {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33}, // smCheck
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}, // lgCheck
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, // smGrid
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, // lgGrid
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00}, // dotGrid
    {0x80, 0x08, 0x40, 0x02, 0x20, 0x01, 0x10, 0x04}, // smConfetti
    {0x4E, 0xCF, 0xFC, 0xE4, 0x27, 0x3F, 0xF3, 0x72}, // lgConfetti
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}, // horzBrick
    {0x01, 0x02, 0x04, 0x08, 0x14, 0x22, 0x41, 0x80}, // diagBrick
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00}, // solidDmnd
    {0x10, 0x28, 0x44, 0x82, 0x44, 0x28, 0x10, 0x00}, // openDmnd
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00}, // dotDmnd
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0}, // plaid
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8}, // sphere
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x15, 0x22, 0x51}, // weave
    {0x00, 0x08, 0x04, 0x08, 0x00, 0x80, 0x40, 0x80}, // divot
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01}, // shingle
    {0x00, 0x18, 0x24, 0xC3, 0x00, 0x18, 0x24, 0xC3}, // wave
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99}, // trellis
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18}, // zigZag
};

// A two-colour bitmap file of a preset pattern: white where the background shows, black for the foreground.
std::vector<std::uint8_t> PatternBitmap(std::int32_t preset) {
    // The clamp keeps the index inside the 54 rows of the table; a number outside it gives the
    // first or last pattern.
    const std::uint8_t* rows = PatternBits[std::clamp(preset, 0, 53)];
    // The 14-byte file header, the 40-byte info header and two 4-byte palette entries make 62
    // bytes, where the pixels start; eight rows of 4 bytes bring the file to 94. Palette entry 0
    // is white and entry 1 black, so a set bit draws the foreground.
    std::vector<std::uint8_t> bmp = {'B', 'M', 94, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0,    0,    40,   0, 0, 0, 8, 0, 0,
                                     0,   8,   0,  0, 0, 1, 0, 1, 0, 0, 0,  0, 0,    32,   0,    0, 0, 0, 0, 0, 0,
                                     0,   0,   0,  0, 2, 0, 0, 0, 0, 0, 0,  0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    // A bitmap with a positive height is stored from the bottom up, and its rows are padded to
    // four bytes: one byte of pixels and three of padding.
    for (std::int32_t row = 7; row >= 0; --row) // bottom row first
        bmp.insert(bmp.end(), {rows[row], 0, 0, 0});
    return bmp;
}

// The preset pattern a two-colour 8 by 8 bitmap file shows; -1 for any other picture. Either palette order is
// taken: the darker entry draws the foreground.
std::int32_t PatternOfBitmap(const std::vector<std::uint8_t>& bmp) {
    // The size test comes first because the header fields read below reach up to byte 29.
    if (bmp.size() < 62 || bmp[0] != 'B' || bmp[1] != 'M') return -1;
    const std::uint32_t offset = BytesToUInt32(bmp, 10), header = BytesToUInt32(bmp, 14);
    // Only one bit a pixel at 8 by 8 can match the table. A top-down bitmap has a negative height,
    // which is not 8, so it is refused here too.
    if (header < 40 || BytesToUInt32(bmp, 18) != 8 || BytesToUInt32(bmp, 22) != 8 || BytesToUInt16(bmp, 28) != 1)
        return -1;
    // The palette follows the info header, whose size varies, so its place is computed instead of
    // assumed: with a 40-byte header it starts at 54.
    const std::size_t palette = 14 + header;
    // The offset is compared with the size before the subtraction, because the unsigned difference
    // would wrap for an offset past the end. The 32 bytes are eight padded rows; a file from
    // PatternBitmap has exactly that many, 94 - 62.
    if (palette + 8 > bmp.size() || offset > bmp.size() || bmp.size() - offset < 32) return -1;
    auto brightness = [&](std::size_t at) { return bmp[at] + bmp[at + 1] + bmp[at + 2]; };
    // When entry 1 is the brighter one, set bits show the background, so the rows are flipped to
    // match the table, where set bits are foreground. With equal brightness the bits are taken as
    // they are.
    const std::uint8_t invert = brightness(palette + 4) > brightness(palette) ? 0xFF : 0x00;
    std::uint8_t rows[8];
    // File row 0 is the bottom one and lands in rows[7], giving the top-first order of the table.
    // The three padding bytes of each row are skipped.
    for (std::size_t row = 0; row < 8; ++row)
        rows[7 - row] = static_cast<std::uint8_t>(bmp[offset + 4 * row] ^ invert);
    // All eight rows must agree exactly; a pattern shifted by a single pixel is not recognised.
    for (std::int32_t preset = 0; preset < 54; ++preset)
        if (std::equal(rows, rows + 8, PatternBits[preset])) return preset;
    return -1;
}

// Clamping keeps rounding and out-of-range stored positions from producing a stop outside 0..1.
TDrawingGradientStop Stop(double position, const TDrawingColor& color) {
    TDrawingGradientStop stop;
    stop.Position = std::clamp(position, 0.0, 1.0);
    stop.Color = color;
    return stop;
}

// Guards the casts from stored numbers to enumerations: only 0 to last, inclusive, is cast. With
// last 10, a stored 11 or -1 gives the fallback.
template <typename T> T EnumIn(std::int32_t value, std::int32_t last, T fallback) {
    return value >= 0 && value <= last ? static_cast<T>(value) : fallback;
}

// Takes length before width, while the property ids have width before length (0x01D2 width, 0x01D3
// length), so callers must pass them crosswise.
TLineArrow Arrow(std::int32_t style, std::int32_t length, std::int32_t width) {
    return TLineArrow::Create(EnumIn(style, 5, TArrowStyle::None), EnumIn(length, 2, TArrowLen::Medium),
                              EnumIn(width, 2, TArrowWidth::Medium));
}

} // namespace

// ---- colours ----

TDrawingColor TEscherOPTRecord::DecodeColor(std::uint32_t v, std::int32_t depth, bool whiteForUnknown,
                                            IValueWorkbook* workbook) const {
    // A top byte of 0xFF is read as no flags at all. So 0xFFFFFFFF, which ColorToStored writes for
    // a system colour without an index, decodes as plain white.
    const std::uint32_t flags = v < 0xFF000000u ? v >> 24 : 0;
    // The stored form has red in the lowest byte, then green, then blue: 0x00563412 is red 0x12,
    // green 0x34, blue 0x56.
    const auto rgb = [&] {
        return TDrawingColor::FromRgb(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                      static_cast<std::uint8_t>(v >> 16));
    };
    // The order of the tests matters when several flags are set: plain RGB wins over an index, and
    // an index over a computed colour.
    if (flags & 0x01) return rgb();
    if (flags & 0x08) {
        static const char16_t* const Basic[] = {u"black", u"white",  u"red",     u"lime",
                                                u"blue",  u"yellow", u"fuchsia", u"aqua"};
        // The index is the low 16 bits. 0 to 7 are the fixed basic colours, which do not depend on
        // the workbook.
        const std::int32_t index = static_cast<std::int32_t>(v & 0xFFFF);
        if (index < 8) return TDrawingColor::FromPreset(PresetColorFromName(Basic[index]));
        // Palette entries are counted from 1 for the workbook and from 0 in the default palette:
        // index 8 is entry 1 of the workbook and colour 0 of the default.
        const std::int32_t entry = index - 7;
        if (entry <= TPaletteRecord::ColorCount()) {
            // Without a workbook, or when its entry is empty, the default palette answers, so an
            // index in this range always yields a colour.
            TUIColor color = workbook ? workbook->GetColorPalette(entry) : TUIColor::Empty();
            if (color.IsEmpty()) color = DefaultPalette().GetColor(entry - 1);
            return TDrawingColor::FromRgb(color.R(), color.G(), color.B());
        }
        // Indexes beyond the palette up to 80 stay system colours instead of being turned into
        // RGB. Higher ones are unknown, and the caller chooses white or black for them.
        if (index <= 80) return TDrawingColor::FromSystemColorIndex(index);
        return whiteForUnknown ? TDrawingColor::FromRgb(255, 255, 255) : TDrawingColor::FromRgb(0, 0, 0);
    }
    // The colour is computed from another property of the same shape. Zero alpha marks a source
    // that is transparent or nested too deep; any other alpha is dropped.
    if (flags & 0x10) {
        const TUIColor color = DecodeSystemColor(v, depth, workbook);
        if (color.A() == 0) return TDrawingColor::Transparent();
        return TDrawingColor::FromRgb(color.R(), color.G(), color.B());
    }
    // Values with no flag, or with only flags not handled above, are read as RGB.
    return rgb();
}

// The low byte of v picks the source colour, bits 8 to 11 the operation, bits 16 to 23 its operand
// m, and 0x2000, 0x4000 and 0x8000 are modifiers. For example 0x108001F0 takes the fill colour,
// operation 1 and m = 128, so a channel of 200 becomes 200 * 128 / 255 = 100.
TUIColor TEscherOPTRecord::DecodeSystemColor(std::uint32_t v, std::int32_t depth, IValueWorkbook* workbook) const {
    // Ends the recursion through StoredToColor, which comes back here one level deeper. A fill
    // colour that names the fill colour as its source would otherwise loop without end.
    if (depth >= MaxColorDepth) return TUIColor::FromArgb(0, 0, 0, 0);
    // This start colour lasts only when the low byte names no source handled below; every handled
    // source replaces it.
    TUIColor color = (v & 0x8000) ? TUIColor::FromRgb(128, 128, 128) : TUIColor::FromArgb(0, 0, 0, 0);
    // Reads the source property through the normal decoder, so it may itself be an index or
    // another computed colour. A fully transparent source gives alpha 0, which makes the whole
    // result transparent; a partly transparent one comes out opaque.
    const auto source = [&](std::int32_t id, std::uint32_t defaultValue, double opacity) {
        const TDrawingColor c = StoredToColor(GetUInt(id, defaultValue), true, workbook, opacity, depth + 1);
        if (IsTransparent(c)) return TUIColor::FromArgb(0, 0, 0, 0);
        std::uint8_t r, g, b;
        TDrawingColor::ToRgbBytes(c, workbook, r, g, b);
        return TUIColor::FromRgb(r, g, b);
    };
    switch (v & 0xFF) {
    case 0xF0:
    case 0xF7:
        color = source(FillColor, 0, GetFixed(FillOpacity, 1));
        break;
    // The line colour counts only if the line is explicitly switched on in the options; otherwise
    // the fill colour takes its place.
    case 0xF1:
        color = IsLineSet() ? source(LineColor, 0x808080, GetFixed(LineOpacity, 1))
                            : source(FillColor, 0, GetFixed(FillOpacity, 1));
        break;
    case 0xF2:
        color = source(LineColor, 0, GetFixed(LineOpacity, 1));
        break;
    case 0xF3:
        color = source(ShadowColor, 0, GetFixed(ShadowOpacity, 1));
        break;
    case 0xF5:
        color = source(FillBackColor, 0, GetFixed(FillBackOpacity, 1));
        break;
    case 0xF6:
        color = source(LineBackColor, 0, 1);
        break;
    case 0xFF:
        color = TUIColor::FromRgb(static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                                  static_cast<std::uint8_t>(v >> 24));
        break;
    default:
        break;
    }
    // The operation works on the three colour channels alone; the alpha passes through to the
    // result unchanged.
    std::int32_t c[3] = {color.R(), color.G(), color.B()};
    const std::int32_t m = static_cast<std::int32_t>((v >> 16) & 0xFF);
    for (std::int32_t& ch : c) {
        switch ((v >> 8) & 0xF) {
        case 1:
            // Darkens: m = 255 keeps the channel, m = 0 gives black.
            ch = ch * m / 255;
            break;
        case 2:
            // Lightens, the counterpart of the case above: m = 255 keeps the channel and m = 0
            // gives white. With m = 128 a channel of 55 becomes 255 - 200 * 128 / 255 = 155.
            ch = 255 - (255 - ch) * m / 255;
            break;
        case 3:
            ch += m;
            break;
        case 4:
            ch -= m;
            break;
        case 5:
            ch = m - ch;
            break;
        case 6:
            // A threshold: channels below m become 0, the others 255.
            ch = m > ch ? 0 : 255;
            break;
        default:
            break;
        }
        // Adding and subtracting can leave the byte range, so the value is clamped before the
        // modifiers work on it.
        ch = Clamp255(ch);
        // Flips the top bit of the channel: 200 becomes 72, and 72 becomes (72 - 128) & 0xFF =
        // 200.
        if (v & 0x4000) ch = (ch - 128) & 0xFF;
        if (v & 0x2000) ch = 255 - ch;
    }
    return TUIColor::FromArgb(color.A(), Clamp255(c[0]), Clamp255(c[1]), Clamp255(c[2]));
}

// Callers outside start at depth 0; DecodeSystemColor passes its own depth plus one, and that
// count is what ends circular references. The opacity is applied after decoding, since the stored
// number has no alpha.
TDrawingColor TEscherOPTRecord::StoredToColor(std::uint32_t value, bool whiteForUnknown, IValueWorkbook* workbook,
                                              double opacity, std::int32_t depth) const {
    return WithAlpha(DecodeColor(value, depth, whiteForUnknown, workbook), opacity);
}

TDrawingColor TEscherOPTRecord::GetColor(std::int32_t id, std::uint32_t defaultValue, bool whiteForUnknown,
                                         IValueWorkbook* workbook, double opacity) const {
    // The default stands in for a missing property and goes through the same decoding, so it must
    // be in stored form, with red in the low byte.
    return StoredToColor(GetUInt(id, defaultValue), whiteForUnknown, workbook, opacity);
}

// Only a system colour keeps its identity, as an index under flag 0x08: index 9 gives 0x08000009.
// Any other colour is resolved to RGB through the workbook, so a theme colour is fixed at its
// present value. Alpha is not part of the result; callers that need it store an opacity property.
std::uint32_t TEscherOPTRecord::ColorToStored(IValueWorkbook* workbook, const TDrawingColor& color,
                                              std::int32_t fallbackSystemColor) {
    if (color.ColorType == TDrawingColorType::System) {
        std::int32_t index = TDrawingColor::SystemColorToIndex(color.System);
        // The fallback is tried only when the colour's own system value has no index. If that
        // fails too, the result is 0xFFFFFFFF.
        if (index < 0) index = TDrawingColor::SystemColorToIndex(fallbackSystemColor);
        return index < 0 ? 0xFFFFFFFFu : 0x08000000u | static_cast<std::uint32_t>(index);
    }
    std::uint8_t r, g, b;
    TDrawingColor::ToRgbBytes(color, workbook, r, g, b);
    return r | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

void TEscherOPTRecord::SetColor(IValueWorkbook* workbook, std::int32_t id, const TDrawingColor& color,
                                std::int32_t fallbackSystemColor) {
    // The value is stored with no default to compare with, and without opacity, which SetFill and
    // SetGradientFill write next to it.
    SetIntAlways(id, ColorToStored(workbook, color, fallbackSystemColor));
}

// ---- fills ----

TFillStyleRef TEscherOPTRecord::GetGradientFill(IValueWorkbook* workbook, std::int32_t fillType) const {
    // The fill colour (c1, o1) belongs to position 1 and the back colour (c2, o2) to position 0,
    // matching the way SetGradientFill stores its last and first stops.
    std::uint32_t c1 = GetUInt(FillColor, 0xFFFFFF), c2 = GetUInt(FillBackColor, 0xFFFFFF);
    double o1 = GetFixed(FillOpacity, 1), o2 = GetFixed(FillBackOpacity, 1);
    double angle = GetFixed(FillAngle, 0);
    // Whole turns are removed but the sign is kept, because a negative angle is treated
    // differently further down: -400 becomes -40, not 320.
    while (angle <= -360)
        angle += 360;
    while (angle >= 360)
        angle -= 360;
    // The focus is a percentage; the clamp keeps f below within 0..1, which the mirroring relies
    // on.
    std::int32_t focus = std::clamp(GetInt(FillFocus, 0), -100, 100);
    bool reverse = false;
    if (focus < 0) {
        focus += 100;
        reverse = true;
    }
    // The focus is where the back colour lies along the shade: 0 at its start, 100 at its end, between the two
    // the shade runs out from the middle both ways.
    const double f = focus / 100.0;
    // Afterwards the angle lies above -180 and below 360, so 450 - angle stays positive and the
    // fmod further down cannot give a negative direction.
    if (angle < 0) {
        angle += 180;
        if (f > 0 && f < 1) reverse = !reverse;
    }
    if (reverse) {
        std::swap(c1, c2);
        std::swap(o1, o2);
    }

    TDrawingGradientStops stops;
    const std::vector<std::uint8_t>* shades = GetComplex(FillShadeColors);
    // The number of stops comes from the length of the data, not from the count in its header, so
    // a wrong count cannot cause a read past the end. An incomplete last entry is ignored: 30 to
    // 37 bytes all give 3 stops.
    const std::size_t n = shades && shades->size() >= 6 ? (shades->size() - 6) / 8 : 0;
    if (n > 0) {
        stops.resize(n);
        // The separately kept opacities are used only when their number matches the stops in the
        // array; otherwise they belong to some other set of stops.
        const bool keptOpacities = FStopOpacities.size() == n;
        for (std::size_t i = 0; i < n; ++i) {
            // One stop alone takes the back colour's opacity: there is nothing to interpolate.
            const double opacity =
                keptOpacities ? FStopOpacities[i] / 255.0
                              : (n > 1 ? o2 + (o1 - o2) * static_cast<double>(i) / static_cast<double>(n - 1) : o2);
            const std::size_t at = 6 + 8 * i;
            const std::uint32_t stored = BytesToUInt32(*shades, at);
            // The position is a 16.16 number at byte 4 of the entry. Reading two bytes from byte 5
            // drops its lowest byte and leaves units of 1/256: 0x8000 reads as 128 / 256 = 0.5.
            const double p = BytesToUInt16(*shades, at + 5) / 256.0;
            // Undoes the reversal made by BuildShadeColors: a stop written at 0.75 returns to
            // 0.25, and filling from the back keeps the positions ascending.
            stops[n - 1 - i] = Stop(1 - p, StoredToColor(stored, true, workbook, opacity));
        }
    }
    // Both ends present.
    if (stops.empty() || stops.front().Position != 0)
        stops.insert(stops.begin(), Stop(0, StoredToColor(c2, true, workbook, o2)));
    // The list cannot be empty here, since a first stop was inserted above if it was missing.
    // Without a shade array this leaves two stops, the back colour at 0 and the fill colour at 1.
    if (stops.back().Position != 1) stops.push_back(Stop(1, StoredToColor(c1, true, workbook, o1)));
    // Order and positions are turned together, so the list stays ascending from 0 to 1.
    if (reverse) {
        std::reverse(stops.begin(), stops.end());
        for (TDrawingGradientStop& stop : stops)
            stop.Position = 1 - stop.Position;
    }
    // Reached only with focus 100: the shade is turned so that the back colour lies at the end.
    if (f >= 1) {
        std::reverse(stops.begin(), stops.end());
        for (TDrawingGradientStop& stop : stops)
            stop.Position = 1 - stop.Position;
    } else if (f > 0) {
        // The stops are laid out twice, outwards from f on both sides, sharing the one in the
        // middle, hence 2 * count - 1. This needs a first stop at exactly 0, as ensured above, so
        // that both halves meet at f. Two stops with focus 50 give fill at 0, back at 0.5 and fill
        // at 1.
        const std::size_t count = stops.size();
        TDrawingGradientStops mirrored(2 * count - 1);
        for (std::size_t i = 0; i < count; ++i) {
            const TDrawingGradientStop& s = stops[count - 1 - i];
            mirrored[i] = Stop((1 - s.Position) * f, s.Color);
            mirrored[2 * count - 2 - i] = Stop(f + (1 - f) * s.Position, s.Color);
        }
        stops = std::move(mirrored);
    }
    std::unique_ptr<TDrawingGradientDef> definition;
    // Types 5 and 6 become a rectangular path shade, which takes no angle; the other gradient
    // types are linear. A stored angle of 0 becomes 90 and 90 becomes 0.
    if (fillType == 5 || fillType == 6)
        definition = std::make_unique<TDrawingPathGradient>(std::nullopt, TPathShadeType::Rect);
    else
        // Office Art turns its shades counterclockwise from the vertical, DrawingML clockwise from the horizontal.
        definition = std::make_unique<TDrawingLinearGradient>(false, std::fmod(450 - angle, 360.0));
    return CreateGradientFill(std::nullopt, true, TFlipMode::XY, std::move(definition), stops);
}

IShapeFill TEscherOPTRecord::GetShapeFill(IValueWorkbook* workbook, bool defaultFilled) const {
    // A given fill object answers before any property is looked at, so defaultFilled has no effect
    // while it is kept.
    if (FFillRef) return FFillRef;
    const bool filled = IsFilled(defaultFilled);
    const std::int32_t fillType = GetInt(FillType, 0);
    switch (fillType) {
    case 1: {
        // The pattern is the preset its bitmap shows.
        std::int32_t preset = -1;
        // The stored picture is written out as a bitmap file and compared with the preset table. A
        // missing or unknown bitmap leaves -1, and the pattern numbered 1 is used.
        if (const TEscherSubRecordValue* blip = Find(FillBlip); blip && blip->IsBSE() && blip->GetBSE()) {
            std::vector<std::uint8_t> bitmap;
            SaveBlipToStream(*blip->GetBSE(), bitmap);
            preset = PatternOfBitmap(bitmap);
        }
        return CreateShapeFill(
            filled, CreatePatternFill(GetColor(FillColor, 0xFFFFFF, true, workbook, GetFixed(FillOpacity, 1)),
                                      GetColor(FillBackColor, 0xFFFFFF, true, workbook, GetFixed(FillBackOpacity, 1)),
                                      static_cast<TDrawingPattern>(preset < 0 ? 1 : preset)));
    }
    case 2:
    case 3: {
        const TEscherSubRecordValue* blip = Find(FillBlip);
        // GetBlipIndex raises an error when the record has more than one picture, so that case is
        // caught here and answered with an unfilled shape, as is a missing picture.
        if (!blip || !blip->IsBSE() || FBlipIds.size() != 1) return CreateShapeFill(false, CreateNoFill());
        const std::int32_t index = GetBlipIndex();
        // The fill refers to the picture by its 1-based position in the blip store and carries no
        // image bytes of its own.
        const TBlipRef picture = CreateBlipFull(TBlipCompression::None, index, nullptr,
                                                ImageTypeToMimeType(GetBlip(FillBlip)->GetImageType()), u"", {});
        return CreateShapeFill(
            filled,
            CreateBlipFill(0, true, picture, std::make_shared<TBlipFillStretch>(TDrawingRelativeRect()), std::nullopt));
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return CreateShapeFill(filled, GetGradientFill(workbook, fillType));
    // A missing fill type reads as 0 and lands here as a solid fill, as do unknown types. With no
    // colour stored either, the fill is white.
    default:
        return CreateShapeFill(
            filled, CreateSolidFill(GetColor(FillColor, 0xFFFFFF, true, workbook, GetFixed(FillOpacity, 1))));
    }
}

void TEscherOPTRecord::SetGradientFill(IValueWorkbook* workbook, const TGradientFill& gradient) {
    // Cleared first because only a gradient with more than two stops fills it again; opacities of
    // an earlier gradient must not stay behind.
    FStopOpacities.clear();
    const TDrawingGradientStops& stops = gradient.GetStops();
    // Stores one end of the shade as two properties, since the stored colour number has no place
    // for alpha.
    const auto setEnd = [&](std::int32_t colorId, std::int32_t opacityId, const TDrawingGradientStop& stop) {
        SetColor(workbook, colorId, stop.Color, 0);
        SetFixed(opacityId, 1.0, std::clamp(ColorAlpha(stop.Color), 0.0, 1.0));
    };
    const TDrawingGradientDef* definition = gradient.GetGradientDef();
    // A path shade runs from its centre (the first stop) out to the fill colour, which readers take as the outer
    // one: its ends are stored as a linear shade's are.
    SetIntAlways(FillType, definition && definition->Kind() == TGradientDefKind::Path ? 5 : 7);
    if (!stops.empty()) {
        setEnd(FillBackColor, FillBackOpacity, stops.front());
        setEnd(FillColor, FillOpacity, stops.back());
    }
    // Two stops are fully described by the two end colours. More need the shade array, and their
    // alphas go into FStopOpacities because the array cannot hold them.
    if (stops.size() > 2) {
        const std::vector<std::uint8_t> shades = BuildShadeColors(workbook, stops, true);
        SetComplex(FillShadeColors, &shades);
        FStopOpacities = BuildStopOpacities(stops);
    }
    if (definition && definition->Kind() == TGradientDefKind::Linear) {
        // The inverse of the conversion in GetGradientFill, brought into 0 to 360: a DrawingML
        // angle of 270 gives 90 - 270 = -180, stored as 180, and reading returns (450 - 180) mod
        // 360 = 270.
        double angle = std::fmod(90 - static_cast<const TDrawingLinearGradient*>(definition)->Angle, 360.0);
        if (angle < 0) angle += 360;
        SetFixed(FillAngle, 0.0, angle);
    }
}

void TEscherOPTRecord::SetFill(IValueWorkbook* workbook, const IShapeFill& fill, bool filled,
                               std::int32_t fallbackSystemColor, const TThemeFormatScheme* scheme) {
    // The object is kept for GetShapeFill, while the code below writes its nearest form as
    // properties. A fill from a theme style is resolved through the scheme first; the kept object
    // still holds the unresolved one.
    FFillRef = fill;
    const TFillStyleRef resolved = fill ? fill->GetEffectiveFill(scheme) : nullptr;
    // The filled argument matters only without a fill object; otherwise the object's own flag
    // decides.
    if (fill) filled = fill->Filled;
    // Bit 4 is the mask 0x10 that IsFilled tests.
    SetBoolBit(filled, FillGroup, 4);
    if (!resolved) return;
    switch (resolved->GetFillType()) {
    case TFillStyleType::SolidFill: {
        const TDrawingColor& color = static_cast<const TSolidFill&>(*resolved).GetColor();
        SetColor(workbook, FillColor, color, fallbackSystemColor);
        SetFixed(FillOpacity, 1.0, std::clamp(ColorAlpha(color), 0.0, 1.0));
        break;
    }
    case TFillStyleType::GradientFill:
        SetGradientFill(workbook, static_cast<const TGradientFill&>(*resolved));
        break;
    case TFillStyleType::PatternFill: {
        const auto& pattern = static_cast<const TPatternFill&>(*resolved);
        SetIntAlways(FillType, 1);
        SetColor(workbook, FillColor, pattern.GetForeColor(), fallbackSystemColor);
        SetFixed(FillOpacity, 1.0, std::clamp(ColorAlpha(pattern.GetForeColor()), 0.0, 1.0));
        SetColor(workbook, FillBackColor, pattern.GetBackColor(), fallbackSystemColor);
        SetFixed(FillBackOpacity, 1.0, std::clamp(ColorAlpha(pattern.GetBackColor()), 0.0, 1.0));
        // The bitmap needs a blip store, and storing one without it is an internal error. The
        // pattern is then left out of the options, while type and colours are still written.
        if (FDwgGroupCache && FDwgGroupCache->BStore())
            SetBlipData(FillBlip, PatternBitmap(static_cast<std::int32_t>(pattern.GetPattern())));
        break;
    }
    case TFillStyleType::BlipFill: {
        const auto& picture = static_cast<const TBlipFill&>(*resolved);
        // A picture without bytes cannot enter the store, so no picture options are written; the
        // filled flag set above stays.
        if (!picture.GetBlip() || picture.GetBlip()->GetData().empty()) break;
        const bool stretched = picture.GetMode() && picture.GetMode()->Kind() == TBlipFillModeKind::Stretch;
        // Type 3 is a stretched picture and 2 any other mode, including none given.
        SetIntAlways(FillType, stretched ? 3 : 2);
        SetBlipData(FillBlip, picture.GetBlip()->GetData());
        SetBlipTransforms(picture.GetBlip()->GetTransforms());
        break;
    }
    default:
        break;
    }
    // Storing the fill colour forgot the fill: it is the one the shape was given.
    FFillRef = fill;
}

void TEscherOPTRecord::ForgetGivenFillOrLine(std::int32_t id) {
    // An id outside both ranges leaves both objects in place.
    if (id >= 0x0180 && id <= FillGroup) FFillRef.reset();
    if (id > FillGroup && id <= LineGroup) FLineRef.reset();
}

// ---- lines ----

IShapeLine TEscherOPTRecord::GetShapeLine(IValueWorkbook* workbook, bool forced, std::int32_t shadowIndex,
                                          bool shadowMode, bool defaultLine) const {
    // A given line object is returned whatever the other arguments say, even in shadow mode.
    if (FLineRef) return FLineRef;
    const bool line = GetBool(LineGroup, 8, defaultLine);
    // Null means that no line is drawn. With forced set, a line switched off still yields an
    // object, which carries the flag as false.
    if (!forced && !line) return nullptr;
    const std::int32_t width = GetInt(LineWidth, 9525);
    TDrawingColor color = GetColor(LineColor, 0, false, workbook, 1);
    if (!forced && IsTransparent(color)) return nullptr;
    // The line's own colour was tested above, so a transparent line has no shadow line unless
    // forced. A transparent shadow colour gives null even when forced.
    if (shadowMode) {
        color = GetColor(shadowIndex > 1 ? ShadowHighlight : ShadowColor, 0x808080, true, workbook,
                         GetFixed(ShadowOpacity, 1));
        if (IsTransparent(color)) return nullptr;
    }
    // Both flags are needed for an inset pen: 0x40 must be stored as set, while 0x20 counts as set
    // unless the options say otherwise.
    const bool insetPen = GetBool(LineGroup, 0x40, false) && GetBool(LineGroup, 0x20, true);
    // Each stored number is limited to its enumeration by EnumIn. The arrow ids are passed as
    // style, length, width, which is why 0x01D3 comes before 0x01D2 and 0x01D5 before 0x01D4.
    TLineStyleRef style = CreateLineStyleFull(
        CreateSolidFill(color), width, insetPen ? TPenAlignment::Inset : TPenAlignment::Center,
        EnumIn(GetInt(0x01D7, 2), 2, TLineCap::Flat), EnumIn(GetInt(0x01CD, 0), 4, TCompoundLineType::Single),
        EnumIn(GetInt(0x01CE, 0), 10, TLineDashing::Solid), EnumIn(GetInt(0x01D6, 1), 2, TLineJoin::Miter),
        Arrow(GetInt(0x01D0, 0), GetInt(0x01D3, 1), GetInt(0x01D2, 1)),
        Arrow(GetInt(0x01D1, 0), GetInt(0x01D5, 1), GetInt(0x01D4, 1)));
    return CreateShapeLine(line, std::move(style));
}

void TEscherOPTRecord::SetLine(IValueWorkbook* workbook, const IShapeLine& line, std::int32_t fallbackSystemColor,
                               const TThemeFormatScheme* scheme) {
    FLineRef = line;
    // A line from a theme style is resolved through the scheme. Style and fill may both be
    // missing, so everything below falls back to defaults.
    const TLineStyleRef resolved = line ? line->GetEffectiveLineStyle(scheme) : nullptr;
    const TFillStyleRef fill = resolved ? resolved->GetFill() : nullptr;
    if (fill && fill->GetFillType() == TFillStyleType::SolidFill)
        SetColor(workbook, LineColor, static_cast<const TSolidFill&>(*fill).GetColor(), fallbackSystemColor);
    // A line whose style has an explicit empty fill counts as invisible even if the line object
    // says it has one. A null line clears the flag and writes nothing more.
    const bool visible = line && line->HasLine && !(fill && fill->GetFillType() == TFillStyleType::NoFill);
    // Bit 3 is the mask 8 that GetShapeLine reads.
    SetBoolBit(visible, LineGroup, 3);
    if (!line) return;
    // The defaults 0, 1, 1 equal those GetShapeLine assumes for missing arrow properties; the two
    // places must change together, as must the width default 9525.
    const auto arrowValues = [&](const std::optional<TLineArrow>& arrow, std::int32_t styleId, std::int32_t lengthId,
                                 std::int32_t widthId) {
        const TLineArrow a = arrow.value_or(TLineArrow::CreateDefault());
        SetInt(styleId, static_cast<std::int32_t>(a.Style), 0);
        SetInt(lengthId, static_cast<std::int32_t>(a.Length), 1);
        SetInt(widthId, static_cast<std::int32_t>(a.Width), 1);
    };
    SetInt(LineWidth, resolved ? resolved->GetWidth().value_or(9525) : 9525, 9525);
    SetInt(0x01CE, resolved ? static_cast<std::int32_t>(resolved->GetDashing().value_or(TLineDashing::Solid)) : 0, 0);
    arrowValues(resolved ? resolved->GetHeadEnd() : std::nullopt, 0x01D0, 0x01D3, 0x01D2);
    arrowValues(resolved ? resolved->GetTailEnd() : std::nullopt, 0x01D1, 0x01D5, 0x01D4);
}

// ---- picture transparency ----

std::unique_ptr<TBlipTransformList> TEscherOPTRecord::GetBlipTransforms() const {
    // The caller gets its own copy, so changing it does not touch the record. The kept list comes
    // first because it can hold transforms the single option cannot express.
    if (FBlipTransforms) return FBlipTransforms->Clone();
    const TEscherSubRecordValue* value = Find(PictureTransparent);
    if (!value || !value->IsNumber()) return nullptr;
    const std::uint32_t v = value->GetNumber();
    // Built from the option alone, the list has one change: the stored colour, red in the low
    // byte, becomes the same colour with alpha 0.
    const TDrawingColor from = TDrawingColor::FromRgb(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                                      static_cast<std::uint8_t>(v >> 16));
    auto list = std::make_unique<TBlipTransformList>();
    list->Add(std::make_unique<TColorChangeBlipTransform>(from, WithAlpha(from, 0), true));
    return list;
}

void TEscherOPTRecord::SetBlipTransforms(const TBlipTransformList* transforms) {
    // The record keeps its own copy; null drops the kept list.
    FBlipTransforms = transforms ? transforms->Clone() : nullptr;
    if (!transforms) return;
    for (std::int32_t i = 0; i < transforms->Count(); ++i) {
        // Other kinds of transform have no option here and live only in the kept list.
        const auto* change = dynamic_cast<const TColorChangeBlipTransform*>(transforms->Items(i));
        if (!change) continue;
        const TUIColor from = TDrawingColor::ToUIColor(change->FromColor, nullptr);
        const TUIColor to = TDrawingColor::ToUIColor(change->ToColor, nullptr);
        // The option holds a single colour, so only a change from an opaque colour to the same
        // colour fully transparent fits it: red 255, green 0, blue 128 is stored as 0x8000FF. If
        // several changes qualify, the last one wins.
        if (from.A() == 255 && to.A() == 0 && from.R() == to.R() && from.G() == to.G() && from.B() == to.B())
            SetIntAlways(PictureTransparent, from.R() | (from.G() << 8) | (static_cast<std::uint32_t>(from.B()) << 16));
    }
}

} // namespace sorvelin::engine
