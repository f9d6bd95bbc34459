/*
 * Builds, compares, resolves and stores cell colours. The factories normalise their input into one
 * record in which only the fields of the colour's type count, and comparison and hashing look at
 * those fields alone. Resolution goes through the workbook's theme or palette and applies the tint
 * last, while the way to a file index searches the palette for the nearest entry and can remember
 * the answer in a cache. Palette entries count from 1 and BIFF indexes lie 7 higher, which
 * explains the +7 and -7 throughout.
 */
#include "engine/foundation/ExcelColor.h"

#include <cmath>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ColorIndexCache.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// NaN needs its own test: it fails both comparisons and would otherwise be returned unchanged.
double ClampTint(double tint) {
    if (std::isnan(tint) || tint < -1) return -1;
    return tint > 1 ? 1 : tint;
}

// The fields that do not belong to the colour's type hold these values.
TExcelColor ExcelColorBlank(TColorType type) {
    TExcelColor c;
    c.ColorType = type;
    // RGB is a signed 64-bit field, so this is 4294967295 and not -1, the same form the masked
    // values in InitFull have.
    c.RGB = 0xFFFFFFFF;
    c.Index = -9;
    c.Theme = TThemeColor::None;
    return c;
}

// The message arguments go in the order property, actual type, expected type.
void ExcelColorCheckType(const TExcelColor& c, TColorType expected, const char16_t* property) {
    if (c.ColorType != expected)
        Raise(TEngineError::ColorPropertyKindMismatch,
              {std::u16string(u"TExcelColor.") + property, std::u16string(ColorTypeName(c.ColorType)),
               std::u16string(ColorTypeName(expected))});
}

// The opaque colour of an RGB or theme colour with its tint, as the palette search takes it.
TUIColor TintedOpaque(const TExcelColor& color, IValueWorkbook* workbook) {
    // Only for RGB and theme colours with a workbook present: every other type falls into the
    // theme branch, which dereferences the workbook. Both callers return earlier in those cases.
    TUIColor base;
    if (color.ColorType == TColorType::RGB) {
        base = TUIColor(static_cast<uint32_t>(color.RGB) | 0xFF000000u);
    } else {
        base = TDrawingColor::ToUIColor(workbook->GetColorTheme(color.Theme), workbook);
    }
    return TExcelColor::ApplyTint(color, base);
}

} // namespace

const char16_t* ColorTypeName(TColorType type) {
    switch (type) {
    case TColorType::Automatic:
        return u"Automatic";
    case TColorType::RGB:
        return u"RGB";
    case TColorType::Theme:
        return u"Theme";
    case TColorType::Indexed:
        return u"Indexed";
    }
    return u"";
}

TAutomaticColor BiffColorIndexToAutomaticKind(std::int32_t index) {
    switch (index) {
    case 64:
        return TAutomaticColor::DefaultForeground;
    case 65:
        return TAutomaticColor::DefaultBackground;
    case 77:
        return TAutomaticColor::DefaultChartForeground;
    case 78:
        return TAutomaticColor::DefaultChartBackground;
    case 79:
        return TAutomaticColor::ChartNeutral;
    case 81:
        return TAutomaticColor::TooltipText;
    case 127:
        return TAutomaticColor::Index127;
    case 32767:
        return TAutomaticColor::FontAutomatic;
    default:
        return TAutomaticColor::None;
    }
}

// Not a full inverse of BiffColorIndexToAutomaticKind: None is written as 32767, which reads back
// as FontAutomatic.
std::int32_t AutomaticKindToBiffColorIndex(TAutomaticColor kind) {
    switch (kind) {
    case TAutomaticColor::DefaultForeground:
        return 64;
    case TAutomaticColor::DefaultBackground:
        return 65;
    case TAutomaticColor::DefaultChartForeground:
        return 77;
    case TAutomaticColor::DefaultChartBackground:
        return 78;
    case TAutomaticColor::ChartNeutral:
        return 79;
    case TAutomaticColor::TooltipText:
        return 81;
    case TAutomaticColor::Index127:
        return 127;
    default:
        return 32767;
    }
}

// ---- construction ----

TExcelColor TExcelColor::InitFull(TColorType type, TAutomaticColor automatic, TThemeColor theme, double tint,
                                  int32_t index, int64_t rgb, bool skipIndexCheck) {
    // IsValidThemeColor accepts -1, so None has to be refused separately.
    if (type == TColorType::Theme && (!IsValidThemeColor(static_cast<int32_t>(theme)) || theme == TThemeColor::None))
        Raise(TEngineError::ColorEnumInvalid, {u"Theme"});
    TExcelColor c;
    c.ColorType = type;
    c.AutomaticKind = automatic;
    c.Theme = theme;
    c.Tint = ClampTint(tint);
    c.Index = index;
    // Keeps the low 32 bits, so a sign-extended -1 becomes 0xFFFFFFFF and compares equal to the
    // same colour given unsigned.
    c.RGB = rgb & 0xFFFFFFFFll;
    // Index 57 becomes BIFF 64 and so DefaultForeground; index 0 becomes BIFF 7, which has no
    // automatic meaning and gives kind None. The old index stays in the record, but comparison
    // ignores it once the type is Automatic.
    if (type == TColorType::Indexed && !skipIndexCheck && (index < 1 || index > 56)) {
        c.ColorType = TColorType::Automatic;
        c.AutomaticKind = BiffColorIndexToAutomaticKind(index + 7);
    }
    return c;
}

TExcelColor TExcelColor::FromAutomatic(TAutomaticColor kind) {
    TExcelColor c = ExcelColorBlank(TColorType::Automatic);
    c.AutomaticKind = kind;
    return c;
}

TExcelColor TExcelColor::FromArgbValue(uint32_t argb) {
    return FromArgbWithTint(argb, 0);
}

TExcelColor TExcelColor::FromArgbWithTint(uint32_t argb, double tint) {
    TExcelColor c = ExcelColorBlank(TColorType::RGB);
    // The alpha byte is kept here and takes part in comparison; it is forced to FF only when the
    // colour is resolved.
    c.RGB = argb;
    c.Tint = ClampTint(tint);
    return c;
}

TExcelColor TExcelColor::FromRgb(uint8_t red, uint8_t green, uint8_t blue, double tint) {
    return FromArgbWithTint(0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue,
                            tint);
}

TExcelColor TExcelColor::FromIndexWithTint(int32_t index, double tint) {
    // The blank record only supplies the neutral values for the fields this type does not use.
    const TExcelColor b = ExcelColorBlank(TColorType::Indexed);
    return InitFull(TColorType::Indexed, b.AutomaticKind, b.Theme, tint, index, b.RGB, false);
}

TExcelColor TExcelColor::FromThemeWithTint(TThemeColor theme, double tint) {
    const TExcelColor b = ExcelColorBlank(TColorType::Theme);
    return InitFull(TColorType::Theme, b.AutomaticKind, theme, tint, b.Index, b.RGB, false);
}

// ---- typed reads ----

int64_t TExcelColor::GetRgb() const {
    ExcelColorCheckType(*this, TColorType::RGB, u"RGB");
    return RGB;
}

TAutomaticColor TExcelColor::GetAutomatic() const {
    ExcelColorCheckType(*this, TColorType::Automatic, u"Automatic");
    return AutomaticKind;
}

TThemeColor TExcelColor::GetTheme() const {
    ExcelColorCheckType(*this, TColorType::Theme, u"Theme");
    return Theme;
}

int32_t TExcelColor::GetIndex() const {
    ExcelColorCheckType(*this, TColorType::Indexed, u"Index");
    // BIFF 0 is stored as -7 and reads as entry 1; BIFF 7 is stored as 0 and reads as entry 8.
    // Index itself keeps the difference between BIFF 0 and BIFF 8, which both read as entry 1.
    return Index > 0 ? Index : Index + 8;
}

// ---- comparison ----

int32_t TExcelColor::CompareTo(const TExcelColor& a, const TExcelColor& b) {
    if (a.ColorType != b.ColorType)
        return CompareInt(static_cast<int32_t>(a.ColorType), static_cast<int32_t>(b.ColorType));
    // Rounding hides noise from stored tints: 0.1 and 0.100000001 compare equal. GetHashCode must
    // round the same way, or equal colours could hash differently.
    const int tint = CompareDouble(RoundTo8Digits(a.Tint), RoundTo8Digits(b.Tint));
    if (tint != 0) return tint;
    switch (a.ColorType) {
    case TColorType::Automatic:
        return CompareInt(static_cast<int32_t>(a.AutomaticKind), static_cast<int32_t>(b.AutomaticKind));
    case TColorType::RGB:
        return CompareInt(a.RGB, b.RGB);
    case TColorType::Theme:
        return CompareInt(static_cast<int32_t>(a.Theme), static_cast<int32_t>(b.Theme));
    case TColorType::Indexed:
        return CompareInt(a.Index, b.Index);
    }
    return 0;
}

bool TExcelColor::SameColor(const TExcelColor& a, const TExcelColor& b) {
    // When only b is automatic, Equals already fails on the type, so testing a is enough.
    if (a.IsAutomatic()) return b.IsAutomatic();
    return Equals(a, b);
}

uint32_t TExcelColor::GetHashCode() const {
    const auto type = static_cast<int32_t>(ColorType);
    const double tint = RoundTo8Digits(Tint);
    // Hashes just the value CompareTo looks at for this type. Adding a field left over from
    // another type would give equal colours different hashes.
    switch (ColorType) {
    case TColorType::RGB:
        return HashValues(type, static_cast<int64_t>(RGB), tint);
    case TColorType::Theme:
        return HashValues(type, static_cast<int32_t>(Theme), tint);
    case TColorType::Indexed:
        return HashValues(type, Index, tint);
    case TColorType::Automatic:
        break;
    }
    return HashValues(type, static_cast<int32_t>(AutomaticKind), tint);
}

uint32_t TExcelColor::GetHashCodeIgnoringAutomatic() const {
    return IsAutomatic() ? 6473u : GetHashCode();
}

// ---- resolution ----

TSystemColor TExcelColor::AutomaticKindSystemColor(TAutomaticColor kind) {
    switch (kind) {
    case TAutomaticColor::FontAutomatic:
    case TAutomaticColor::DefaultForeground:
    case TAutomaticColor::DefaultChartForeground:
        return TSystemColors::WindowText;
    case TAutomaticColor::DefaultBackground:
    case TAutomaticColor::DefaultChartBackground:
        return TSystemColors::Window;
    case TAutomaticColor::TooltipText:
        return TSystemColors::InfoText;
    case TAutomaticColor::Index127:
        return TSystemColors::WindowFrame;
    default:
        // 0 means that no system colour applies; AutomaticToUIColor turns it into opaque black.
        return 0;
    }
}

TUIColor TExcelColor::AutomaticToUIColor(TAutomaticColor kind) {
    const TSystemColor system = AutomaticKindSystemColor(kind);
    return system == 0 ? TUIColor(0xFF000000u) : SystemColorToUIColor(system);
}

TUIColor TExcelColor::ApplyTint(const TExcelColor& color, TUIColor uiColor) {
    // Without a tint the colour skips the trip through HSL, so its exact bytes and its alpha
    // survive.
    if (color.Tint == 0) return uiColor;
    const THSLColor hsl = THSLColor::FromUIColor(uiColor);
    return THSLColor::Create(hsl.Hue, hsl.Sat, ApplyTintToLuminance(hsl.Lum, color.Tint)).ToUIColor();
}

TUIColor TExcelColor::ToUIColorWithDefault(const TExcelColor& color, IValueWorkbook* workbook, TUIColor defaultColor) {
    // The default replaces only the base colour; the tint of the automatic colour is still applied
    // to it.
    if (!defaultColor.IsEmpty() && color.IsAutomatic()) return ApplyTint(color, defaultColor);
    TUIColor result;
    switch (color.ColorType) {
    case TColorType::Automatic:
        result = AutomaticToUIColor(color.AutomaticKind);
        break;
    case TColorType::RGB:
        result = TUIColor(static_cast<uint32_t>(color.RGB) | 0xFF000000u);
        break;
    case TColorType::Theme:
        // Returns directly instead of breaking out, because ApplyTint would make an opaque colour
        // of the empty one when a tint is set.
        if (!workbook) return TUIColor::Empty();
        result = TDrawingColor::ToUIColor(workbook->GetColorTheme(color.Theme), workbook);
        break;
    case TColorType::Indexed:
        if (!workbook) return TUIColor::Empty();
        // GetIndex maps the stored -7..0 to entries 1..8; the raw Index would ask the palette for
        // an entry below 1.
        result = workbook->GetColorPalette(color.GetIndex());
        break;
    }
    return ApplyTint(color, result);
}

uint8_t TExcelColor::GetPaletteIndex(const TExcelColor& color, IValueWorkbook* workbook) {
    switch (color.ColorType) {
    case TColorType::Automatic:
        return 255;
    case TColorType::Indexed:
        // Entry 1 gives 0 and entry 56 gives 55, so 255 stays free to mark automatic colours.
        return static_cast<uint8_t>(color.GetIndex() - 1);
    case TColorType::RGB:
    case TColorType::Theme:
        break;
    }
    if (!workbook) return 0;
    return static_cast<uint8_t>(workbook->NearestColorIndex(TintedOpaque(color, workbook)) - 1);
}

int32_t TExcelColor::ToBiff8Index(const TExcelColor& color, IValueWorkbook* workbook, TAutomaticColor defaultKind) {
    switch (color.ColorType) {
    case TColorType::Automatic:
        return AutomaticKindToBiffColorIndex(color.AutomaticKind == TAutomaticColor::None ? defaultKind
                                                                                          : color.AutomaticKind);
    case TColorType::Indexed:
        // Uses the raw Index and not GetIndex, so BIFF 0..7 are written back as they were read: -7
        // gives 0, where GetIndex would give 8.
        return color.Index + 7;
    case TColorType::RGB:
    case TColorType::Theme:
        break;
    }
    // Nothing writes without a workbook; the default kind's index keeps the value a valid one.
    if (!workbook) return AutomaticKindToBiffColorIndex(defaultKind);
    return workbook->NearestColorIndex(TintedOpaque(color, workbook)) + 7;
}

bool TColorIndexCache::TryGetIndex(const TColorIndexCache& cache, const TExcelColor& color, IValueWorkbook* workbook,
                                   std::int32_t& index) {
    // Each test below can only reject the remembered answer; index is written solely on a hit, so
    // the caller's value is untouched otherwise.
    if (!workbook || workbook->PaletteVersion() != cache.PaletteVersion) return false;
    // The cache holds the BIFF index minus 7, so it can be -7..0 like TExcelColor::Index and needs
    // the same mapping before the palette is asked.
    const int32_t entry = cache.PaletteIndex > 0 ? cache.PaletteIndex : cache.PaletteIndex + 8;
    // Automatic colours never hit: their smallest BIFF index, 64, is cached as 57. They must not,
    // since their result can depend on the default kind, which the cache does not record.
    if (entry < 1 || entry > 56) return false;
    if (!TExcelColor::Equals(color, cache.Color)) return false;
    // Equals compares only the theme slot, so a changed theme behind the same slot has to be
    // noticed here.
    if (color.ColorType == TColorType::Theme &&
        !TDrawingColor::Equals(workbook->GetColorTheme(color.Theme), cache.ThemeColor))
        return false;
    // Argb is the resolved colour itself, tint included, not the entry chosen for it. A hit
    // therefore needs a palette entry that matches exactly; an approximate match is searched
    // again.
    if (workbook->GetColorPalette(entry).ToArgb() != cache.Argb) return false;
    index = cache.PaletteIndex;
    return true;
}

int32_t TExcelColor::GetCachedPaletteIndex(const TExcelColor& color, IValueWorkbook* workbook,
                                           TAutomaticColor defaultKind, TColorIndexCache& cache) {
    // Without a workbook there is no palette version to record, so the cache is left as it was.
    if (!workbook) return ToBiff8Index(color, nullptr, defaultKind);
    int32_t cached = 0;
    if (TColorIndexCache::TryGetIndex(cache, color, workbook, cached)) return cached + 7;
    const int32_t result = ToBiff8Index(color, workbook, defaultKind);
    cache.Color = color;
    cache.PaletteVersion = workbook->PaletteVersion();
    cache.Argb = ToUIColor(color, workbook).ToArgb();
    // Takes off the 7 that the hit path above adds again: BIFF 10 is kept as 3 and returned as 10.
    cache.PaletteIndex = result - 7;
    cache.ThemeColor = color.ColorType == TColorType::Theme ? workbook->GetColorTheme(color.Theme) : TDrawingColor();
    return result;
}

TExcelColor TExcelColor::AdaptToWorkbook(const TExcelColor& color, IValueWorkbook* source,
                                         IValueWorkbook* destination) {
    if (color.ColorType != TColorType::Indexed || !source || !destination) return color;
    const TUIColor from = source->GetColorPalette(color.GetIndex());
    // An entry that is the same in both workbooks stays a palette reference, so it still follows
    // later palette changes in the destination.
    if (from.ToArgb() == destination->GetColorPalette(color.GetIndex()).ToArgb()) return color;
    return FromUIColor(from);
}

// ---- stored forms ----

TExcelColor TExcelColor::FromBiff8Index(uint16_t index) {
    // Dropping the top bit turns 0xFFFF into 32767, the FontAutomatic index.
    const int32_t i = index & 0x7FFF;
    if (i >= 64) return FromAutomatic(BiffColorIndexToAutomaticKind(i));
    const TExcelColor b = ExcelColorBlank(TColorType::Indexed);
    // The index check must be skipped: BIFF 0..7 become -7..0, which InitFull would otherwise turn
    // into automatic colours. BIFF 10 becomes entry 3.
    return InitFull(TColorType::Indexed, b.AutomaticKind, b.Theme, 0, i - 7, b.RGB, true);
}

TExcelColor TExcelColor::ReadFullColorAt(std::span<const uint8_t> bytes, std::size_t typeOffset, std::size_t tintOffset,
                                         int32_t fixedType, bool tintIs16Bit, std::size_t valueOffset,
                                         std::size_t rgbOffset) {
    // A fixed type wins, and the bytes at typeOffset are then not read at all.
    const int32_t type = fixedType >= 0 ? fixedType : BytesToUInt16(bytes, typeOffset);
    // The 16-bit value -32768 gives slightly less than -1, which the next line brings back to -1;
    // 32767 gives exactly 1.
    double tint = tintIs16Bit ? BytesToInt16(bytes, tintOffset) / 32767.0 : BytesToDouble(bytes, tintOffset);
    if (std::isnan(tint) || tint < -1) tint = -1;
    switch (type) {
    case 1:
        // With only the low byte kept, 64 still gives an automatic colour, but the 32767 of
        // FontAutomatic cannot occur; 255 gives kind None.
        return FromBiff8Index(BytesToUInt16(bytes, valueOffset) & 0xFF);
    case 2: {
        const uint32_t rgb = BytesToUInt32(bytes, rgbOffset); // red, green, blue, unused
        // Red sits in the lowest byte here, the reverse of the 0xAARRGGBB order of the RGB field,
        // so the channels are taken out one by one.
        return FromRgb(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                       tint);
    }
    case 3:
        // A theme byte above 11 is not replaced by a fallback: InitFull raises ColorEnumInvalid
        // for it.
        return FromThemeWithTint(static_cast<TThemeColor>(BytesToUInt16(bytes, valueOffset) & 0xFF), tint);
    default:
        // Type 0 and unknown types alike end as the automatic colour of kind None.
        return Automatic();
    }
}

} // namespace sorvelin::engine
