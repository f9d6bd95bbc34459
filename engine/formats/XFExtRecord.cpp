/*
 * Writes and reads the XF extension records and the checksum record that guards them. For writing,
 * an XF's fill, borders and font are gathered from the shared tables, ExtPropsSize counts and
 * measures the properties, and WriteExtProps emits them under the same conditions. For reading,
 * the XF map sends each record to its XF, where ApplyExt edits copies of the border and fill and
 * puts them back into the tables. Colour caches filled on the way remember which palette entry a
 * full colour replaced. Size and write code have to change together, since the size goes into the
 * record header before the properties do.
 */
#include "engine/formats/XFExtRecord.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t FixedExtSize = 20;
constexpr std::int32_t ColorPropSize = 20;
constexpr std::int32_t GradientPropSize = 52;
constexpr std::int32_t GradientStopSize = 22;
constexpr std::int32_t SchemePropSize = 5;
constexpr std::int32_t IndentPropSize = 6;
constexpr std::int32_t MaxExtIndent = 250;

// Each entry is the byte put in the top 8 bits and shifted out bit by bit, with 0xAF mixed in
// whenever a set bit leaves at the top. Only the low 16 bits are kept. For index 1 the set bit
// leaves on the eighth shift, giving 0xAF; for index 2 it leaves on the seventh, and one more
// shift gives 0x15E.
std::array<std::uint32_t, 256> BuildCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x80000000u) ? (v << 1) ^ 0xAF : v << 1;
        table[i] = v & 0xFFFF;
    }
    return table;
}

const std::array<std::uint32_t, 256>& CrcTable() {
    // Built once, on first use.
    static const std::array<std::uint32_t, 256> table = BuildCrcTable();
    return table;
}

// The colour kinds that get a property of their own. Indexed colours are left out, so a format
// using just those produces no colour property.
bool IsFullColor(const TExcelColor& color) {
    return color.ColorType == TColorType::RGB || color.ColorType == TColorType::Theme;
}

void WriteDouble(IDataStream& stream, double value) {
    const auto bytes = Int64ToBytes(std::bit_cast<std::int64_t>(value));
    stream.Write(bytes, 8);
}

// Kind and 4-byte value of a colour as the extension records store it.
void WriteColorValue(IDataStream& stream, const TExcelColor& color) {
    switch (color.ColorType) {
    case TColorType::RGB: {
        stream.WriteWord(2);
        const std::uint32_t rgb = static_cast<std::uint32_t>(color.RGB);
        // The bytes go out as red, green, blue and a fixed 0xFF: 0x112233 becomes 11 22 33 FF.
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                       static_cast<std::uint8_t>(rgb), 0xFF};
        stream.Write(bytes, 4);
        break;
    }
    case TColorType::Theme:
        stream.WriteWord(3);
        stream.WriteCardinal(static_cast<std::uint32_t>(color.Theme));
        break;
    case TColorType::Indexed:
        stream.WriteWord(1);
        // Palette entries count from 1 here but from 8 in the stored value, so entry 1 is written
        // as 8 and entry 56 as 63.
        stream.WriteCardinal(static_cast<std::uint32_t>(color.GetIndex() + 7));
        break;
    default:
        // Other kinds still take the full six bytes, which keeps every gradient stop the same
        // length.
        stream.WriteWord(0);
        stream.WriteCardinal(0);
        break;
    }
}

// Callers check IsFullColor first, because whatever is not RGB is written as a theme colour. The
// parts add up to ColorPropSize: 4 bytes of type and size, 2 of kind, 2 of tint, 4 of value and 8
// of zeros.
void WriteFullColorProp(IDataStream& stream, std::uint16_t type, const TExcelColor& color) {
    stream.WriteWord(type);
    stream.WriteWord(ColorPropSize);
    if (color.ColorType == TColorType::RGB) {
        stream.WriteWord(2);
        stream.WriteWord(static_cast<std::uint16_t>(TintToWord(color.Tint)));
        const std::uint32_t rgb = static_cast<std::uint32_t>(color.RGB);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                       static_cast<std::uint8_t>(rgb), 0xFF};
        stream.Write(bytes, 4);
    } else {
        stream.WriteWord(3);
        stream.WriteWord(static_cast<std::uint16_t>(TintToWord(color.Tint)));
        stream.WriteCardinal(static_cast<std::uint32_t>(color.Theme));
    }
    stream.WriteCardinal(0);
    stream.WriteCardinal(0);
}

// Side points into the borders given to SidesOf, so an entry must not outlive them.
struct TSelectedSides {
    const TDvrOneBorder* Side;
    bool Selected;
    std::uint16_t Type;
};

// Measuring and writing both loop over this one list, so they agree on the sides and their types.
std::array<TSelectedSides, 5> SidesOf(const TDvrBorders& borders, const TDvrApplyBorders& apply) {
    return {{{&borders.Top, apply.Top, TXFExtPropType::TopBorder},
             {&borders.Bottom, apply.Bottom, TXFExtPropType::BottomBorder},
             {&borders.Left, apply.Left, TXFExtPropType::LeftBorder},
             {&borders.Right, apply.Right, TXFExtPropType::RightBorder},
             {&borders.Diagonal, apply.Diagonal, TXFExtPropType::DiagonalBorder}}};
}

// A gradient object left in a fill with another pattern is ignored.
TExcelGradientRef FillGradient(const TDvrFillPattern& fill) {
    return fill.Pattern == TDvrPatternStyle::Gradient ? fill.Gradient : nullptr;
}

// The body is 48 fixed bytes followed by the stops: kind at 0, angle at 4 or the four rectangle
// sides from 12 on, and the stop count at 44. Two stops need 48 + 2 * 22 = 92 bytes, which is the
// 96 of the written property less its 4-byte head.
TExcelGradientRef ReadGradient(const TBytes& data) {
    if (data.size() < 48) RaiseFileInvalid();
    const std::uint32_t kind = BytesToUInt32(data, 0);
    const std::size_t count = BytesToUInt16(data, 44);
    // Checked before the loop so that a count larger than the data cannot lead to reads past its
    // end.
    if (data.size() < 48 + count * GradientStopSize) RaiseFileInvalid();
    TGradientStops stops;
    stops.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 48 + i * GradientStopSize;
        // Within a stop the colour kind is at 0, its value at 2, the position at 6 and the tint at
        // 14.
        const TExcelColor color = TExcelColor::ReadFullColorAt(data, at, at + 14, -1, false, at + 2, at + 2);
        stops.push_back(TGradientStop::Create(color, BytesToDouble(data, at + 6)));
    }
    if (kind == 0) return CreateLinearGradient(stops, BytesToDouble(data, 4));
    // The sides are stored as left, right, top, bottom, while the constructor is called with top,
    // left, bottom, right; hence the jumping offsets.
    if (kind == 1)
        return std::make_shared<TExcelRectangularGradient>(stops, BytesToDouble(data, 28), BytesToDouble(data, 12),
                                                           BytesToDouble(data, 36), BytesToDouble(data, 20));
    // Any other kind yields null, and ApplyExt then leaves the fill as it was.
    return nullptr;
}

// Remembers that a full colour read for a palette colour writes that palette
// entry again while palette and theme stay as they are.
void PrimeCache(TColorIndexCache& cache, const TExcelColor& replaced, const TExcelColor& color,
                IValueWorkbook* workbook) {
    // There is an entry to remember just when the plain format held an indexed colour, and its
    // present value can be looked up only through a workbook.
    if (replaced.ColorType != TColorType::Indexed || !workbook) return;
    const std::int32_t entry = replaced.GetIndex();
    // Indexes outside the 56 palette entries leave the cache untouched.
    if (entry < 1 || entry > 56) return;
    cache.Color = color;
    // The palette version, the entry's colour and, for theme colours, the theme's colour are
    // snapshots of the state in which the cached entry holds.
    cache.PaletteVersion = workbook->PaletteVersion();
    cache.Argb = workbook->GetColorPalette(entry).ToArgb();
    cache.PaletteIndex = entry;
    cache.ThemeColor = color.ColorType == TColorType::Theme ? workbook->GetColorTheme(color.Theme) : TDrawingColor();
}

} // namespace

// ---- records as read ----

std::int32_t TXFExtRecord::GetXFIndex() const {
    // The fixed part is 20 bytes: the record id, 12 zeros, the XF index at 14, a zero word at 16
    // and the property count at 18.
    if (Data.size() < 20) RaiseFileInvalid();
    return GetWord(14);
}

std::int32_t TXFExtRecord::GetPropCount() const {
    if (Data.size() < 20) RaiseFileInvalid();
    return GetWord(18);
}

void TXFExtRecord::ReadProp(std::int32_t& position, TXFExtProp& prop) const {
    if (position < 0 || static_cast<std::size_t>(position) + 4 > Data.size()) RaiseFileInvalid();
    const std::size_t at = static_cast<std::size_t>(position);
    // The size includes the 4 bytes of type and size. A property of size 20 at position 20 thus
    // yields 16 data bytes and moves position to 40.
    const std::size_t size = GetWord(at + 2);
    // A size below 4 would put the end of the data before its start.
    if (size < 4 || at + size > Data.size()) RaiseFileInvalid();
    prop.PropType = GetWord(at);
    prop.PropData.assign(Data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         Data.begin() + static_cast<std::ptrdiff_t>(at + size));
    position += static_cast<std::int32_t>(size);
}

TRecordPtr TXFExtRecord::ShallowClone() const {
    return TRecordPtr(new TXFExtRecord(Data));
}

// The offsets mirror WriteXFCRCRecord: id and zeros fill the first 14 bytes, then come the count
// in 2 bytes and the checksum in 4.
TXFCRCRecord::TXFCRCRecord(std::span<const std::uint8_t> data) {
    if (data.size() < 20) RaiseFileInvalid();
    FXFCount = BytesToUInt16(data, 14);
    FCrc = BytesToUInt32(data, 16);
}

TRecordPtr TXFCRCRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    Raise(TEngineError::InternalError);
}

TRecordPtr TXFCRCRecord::ShallowClone() const {
    // Cloning does work, unlike the calls around it: the count and checksum are the whole state.
    return TRecordPtr(new TXFCRCRecord(FXFCount, FCrc));
}

void TXFCRCRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    Raise(TEngineError::InternalError);
}

std::int32_t TXFCRCRecord::TotalSize() {
    Raise(TEngineError::InternalError);
}

std::int32_t TXFCRCRecord::TotalSizeNoHeaders() {
    Raise(TEngineError::InternalError);
}

// ---- checksum ----

std::uint32_t XFCrcTableEntry(std::uint8_t index) {
    return CrcTable()[index];
}

// The top byte of the running value, mixed with the input byte, picks the table entry. Starting
// from 0, byte 1 gives 0xAF and a following byte 0 gives 0xAF00. State is carried in crc alone, so
// feeding the bodies one after another equals feeding them joined, but their order matters.
void XFCrcUpdate(std::span<const std::uint8_t> bytes, std::uint32_t& crc) {
    const auto& table = CrcTable();
    for (const std::uint8_t b : bytes)
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
}

// The count and checksum must describe the XF records as written, since ApplyXFExts compares them
// with what it read and drops the extensions on a difference.
void WriteXFCRCRecord(IDataStream& stream, std::int32_t count, std::uint32_t crc) {
    stream.WriteHeader(XFCRCRecordId, 20);
    stream.WriteWord(XFCRCRecordId);
    const std::uint8_t zeros[12] = {};
    stream.Write(zeros, 12);
    stream.WriteWord(static_cast<std::uint16_t>(count));
    stream.WriteCardinal(crc);
}

// Scales -1 to 1 onto -32767 to 32767 and clamps what lies outside, so the cast cannot overflow. A
// tint of 0.25 gives 8191.75, stored as 8192.
std::int16_t TintToWord(double tint) {
    if (tint > 1) return 32767;
    if (tint < -1) return -32767;
    return static_cast<std::int16_t>(std::nearbyint(tint * 32767));
}

// ---- the property writer ----

std::int32_t ExtPropsSize(const TDvrFillPattern& fill, bool writeIndent, bool writeScheme, bool writeTextColor,
                          const TDvrApplyBorders& applyBorders, const TXFExtApplyFill& applyFill, std::int32_t indent,
                          TFontScheme scheme, const TExcelColor& textColor, const TDvrBorders& borders,
                          std::int32_t& count) {
    // Every condition below has a twin in WriteExtProps. With an RGB foreground and an indent of
    // 20 as the only properties, count is 2 and the result 20 + 6 + 20 = 46.
    count = 0;
    std::int32_t size = 0;
    auto add = [&](std::int32_t bytes) {
        ++count;
        size += bytes;
    };
    if (applyFill.Foreground && IsFullColor(fill.FgColor)) add(ColorPropSize);
    if (applyFill.Background && IsFullColor(fill.BgColor)) add(ColorPropSize);
    if (applyFill.Gradient) {
        // A gradient with two stops takes 52 + 2 * 22 = 96 bytes.
        if (const TExcelGradientRef gradient = FillGradient(fill))
            add(GradientPropSize + GradientStopSize * static_cast<std::int32_t>(gradient->GetStops().size()));
    }
    for (const TSelectedSides& s : SidesOf(borders, applyBorders))
        if (s.Selected && IsFullColor(s.Side->Color)) add(ColorPropSize);
    if (writeTextColor && IsFullColor(textColor)) add(ColorPropSize);
    if (writeScheme && scheme != TFontScheme::None) add(SchemePropSize);
    // Indents up to 15 fit the plain XF record and need no property.
    if (writeIndent && indent >= 16) add(IndentPropSize);
    // Zero tells the caller that no record is written at all, not even the fixed part.
    return count > 0 ? size + FixedExtSize : 0;
}

void WriteExtProps(std::int32_t xfIndex, IDataStream& stream, const TDvrFillPattern& fill, bool writeIndent,
                   bool writeScheme, bool writeTextColor, const TDvrApplyBorders& applyBorders,
                   const TXFExtApplyFill& applyFill, bool writeHeader, std::int32_t indent, TFontScheme scheme,
                   const TExcelColor& textColor, const TDvrBorders& borders, IValueWorkbook* workbook) {
    std::int32_t count = 0;
    const std::int32_t size = ExtPropsSize(fill, writeIndent, writeScheme, writeTextColor, applyBorders, applyFill,
                                           indent, scheme, textColor, borders, count);
    // Leaves the stream untouched, matching the size of 0 reported for this case.
    if (count == 0) return;
    // The id and zeros make up 14 of the 20 fixed bytes; the three words after this block are the
    // other 6 and are written in either case.
    if (writeHeader) {
        stream.WriteHeader(XFExtRecordId, static_cast<std::uint16_t>(size));
        stream.WriteWord(XFExtRecordId);
        const std::uint8_t zeros[12] = {};
        stream.Write(zeros, 12);
    }
    stream.WriteWord(static_cast<std::uint16_t>(xfIndex));
    stream.WriteWord(0);
    stream.WriteWord(static_cast<std::uint16_t>(count));

    if (applyFill.Foreground && IsFullColor(fill.FgColor))
        WriteFullColorProp(stream, TXFExtPropType::FillForeground, fill.FgColor);
    if (applyFill.Background && IsFullColor(fill.BgColor))
        WriteFullColorProp(stream, TXFExtPropType::FillBackground, fill.BgColor);
    if (applyFill.Gradient) {
        if (const TExcelGradientRef gradient = FillGradient(fill)) {
            const TGradientStops& stops = gradient->GetStops();
            stream.WriteWord(TXFExtPropType::Gradient);
            stream.WriteWord(static_cast<std::uint16_t>(GradientPropSize +
                                                        GradientStopSize * static_cast<std::int32_t>(stops.size())));
            if (gradient->GradientType() == TGradientType::Linear) {
                stream.WriteCardinal(0);
                WriteDouble(stream, static_cast<const TExcelLinearGradient&>(*gradient).GetAngle());
                // A linear gradient has no sides, but their 32 bytes are still written so that the
                // stop count stays at offset 44.
                for (int i = 0; i < 4; ++i)
                    WriteDouble(stream, 0);
            } else if (gradient->GradientType() == TGradientType::Rectangular) {
                const auto& rect = static_cast<const TExcelRectangularGradient&>(*gradient);
                stream.WriteCardinal(1);
                // The angle's place, unused by a rectangle.
                WriteDouble(stream, 0);
                WriteDouble(stream, rect.GetLeft());
                WriteDouble(stream, rect.GetRight());
                WriteDouble(stream, rect.GetTop());
                WriteDouble(stream, rect.GetBottom());
            } else {
                // Other gradient types have no stored form here.
                Raise(TEngineError::AdapterInternalError);
            }
            stream.WriteCardinal(static_cast<std::uint32_t>(stops.size()));
            for (const TGradientStop& stop : stops) {
                WriteColorValue(stream, stop.Color);
                WriteDouble(stream, stop.Position);
                // The tint of a stop is stored as a full double, not as the 16-bit word used in
                // colour properties.
                WriteDouble(stream, stop.Color.Tint);
            }
        }
    }
    for (const TSelectedSides& s : SidesOf(borders, applyBorders))
        if (s.Selected && IsFullColor(s.Side->Color)) WriteFullColorProp(stream, s.Type, s.Side->Color);
    if (writeTextColor && IsFullColor(textColor)) WriteFullColorProp(stream, TXFExtPropType::TextColor, textColor);
    if (writeScheme && scheme != TFontScheme::None) {
        stream.WriteWord(TXFExtPropType::FontScheme);
        stream.WriteWord(SchemePropSize);
        // None was excluded above, so what is not Minor is Major.
        stream.WriteByte(scheme == TFontScheme::Minor ? 2 : 1);
    }
    if (writeIndent && indent >= 16) {
        stream.WriteWord(TXFExtPropType::Indent);
        stream.WriteWord(IndentPropSize);
        // Larger indents are cut off at 250, which still fits the single byte ApplyExt takes.
        stream.WriteWord(static_cast<std::uint16_t>(std::min(indent, MaxExtIndent)));
    }
}

// ---- XF records ----

namespace {

// The parts of an XF that can need an extension, held as values and so independent of the tables
// after gathering.
struct TExtSelection {
    TDvrFillPattern Fill;
    TDvrBorders Borders;
    TExcelColor TextColor;
    TFontScheme Scheme = TFontScheme::None;
};

TExtSelection SelectionOf(const TXFRecord& xf, const TWorkbookStyles& globals) {
    TExtSelection s;
    s.Fill = globals.GetPatterns().GetPattern(xf.FillIndex());
    s.Borders = globals.GetBorders().GetBorders(xf.BordersIndex());
    const TFontRecordList& fonts = globals.GetFonts();
    // Without fonts there is no entry to look up; the scheme then stays None.
    if (fonts.Count() > 0) {
        const TFontRecord& font = *fonts.GetItem(xf.GetFontPosition(fonts));
        s.TextColor = font.Color();
        s.Scheme = font.Scheme();
    }
    return s;
}

constexpr TXFExtApplyFill AllFill{true, true, true};

} // namespace

// Has to give true exactly when ExtPropsSize, with everything switched on, counts at least one
// property. A condition added to one belongs in the other.
bool TXFRecord::NeedsExt(const TWorkbookStyles& globals) const {
    const TExtSelection s = SelectionOf(*this, globals);
    if (IsFullColor(s.Fill.FgColor) || IsFullColor(s.Fill.BgColor)) return true;
    for (const TDvrOneBorder* side :
         {&s.Borders.Left, &s.Borders.Right, &s.Borders.Top, &s.Borders.Bottom, &s.Borders.Diagonal})
        if (IsFullColor(side->Color)) return true;
    return IsFullColor(s.TextColor) || FillGradient(s.Fill) != nullptr || s.Scheme != TFontScheme::None ||
           FAlignment.Indent > 15;
}

std::int32_t TXFRecord::ExtSize(const TWorkbookStyles& globals) const {
    const TExtSelection s = SelectionOf(*this, globals);
    std::int32_t count = 0;
    // Passes the same selection and switches as WriteExt, so the measured size is the written one.
    return ExtPropsSize(s.Fill, true, true, true, TDvrApplyBorders::InitAllFlags(true), AllFill, FAlignment.Indent,
                        s.Scheme, s.TextColor, s.Borders, count);
}

void TXFRecord::WriteExt(std::int32_t xfIndex, IDataStream& stream, const TSaveData& saveData,
                         const TWorkbookStyles& globals) const {
    const TExtSelection s = SelectionOf(*this, globals);
    WriteExtProps(xfIndex, stream, s.Fill, true, true, true, TDvrApplyBorders::InitAllFlags(true), AllFill, true,
                  FAlignment.Indent, s.Scheme, s.TextColor, s.Borders, saveData.ValueWorkbook);
}

// Changes are collected in local copies of the border and fill and stored once after the last
// property. The table entries may be shared with other XFs and are not edited in place.
void TXFRecord::ApplyExt(const TXFExtRecord& ext, TWorkbookStyles& globals) {
    // The cached hash describes the old contents.
    FHashCache = 0;
    IValueWorkbook* workbook = globals.GetWorkbook();
    TDvrBorders borders = globals.GetBorders().GetBorders(FBordersIdx);
    TDvrFillPattern fill = globals.GetPatterns().GetPattern(FFillIdx);
    TFontRecordList& fonts = globals.GetFonts();
    // With an empty font table the font properties are still read, to keep position right, but
    // have no effect.
    TFontRecord* font = fonts.Count() > 0 ? fonts.GetItem(GetFontPosition(fonts)) : nullptr;

    auto readColor = [](const TXFExtProp& prop) {
        // Kind, tint and value take 8 bytes; the zeros that follow them are not required.
        if (prop.PropData.size() < 8) RaiseFileInvalid();
        return TExcelColor::ReadFullColor(prop.PropData);
    };
    auto setSide = [&](TDvrOneBorder& side, TColorIndexCache& cache, const TXFExtProp& prop) {
        const TExcelColor color = readColor(prop);
        // Must come before the assignment, because the cache needs the indexed colour that is
        // about to be replaced. The same order holds for the fill, gradient and text colours
        // below.
        PrimeCache(cache, side.Color, color, workbook);
        side.Color = color;
    };

    std::int32_t position = 20;
    const std::int32_t count = ext.GetPropCount();
    for (std::int32_t i = 0; i < count; ++i) {
        TXFExtProp prop;
        // Moves position on even for types the switch does not know, so those are skipped without
        // disturbing the rest.
        ext.ReadProp(position, prop);
        switch (prop.PropType) {
        case TXFExtPropType::FillForeground: {
            const TExcelColor color = readColor(prop);
            PrimeCache(FFillForeCache, fill.FgColor, color, workbook);
            fill.FgColor = color;
            break;
        }
        case TXFExtPropType::FillBackground: {
            const TExcelColor color = readColor(prop);
            PrimeCache(FFillBackCache, fill.BgColor, color, workbook);
            fill.BgColor = color;
            break;
        }
        case TXFExtPropType::Gradient:
            if (const TExcelGradientRef gradient = ReadGradient(prop.PropData)) {
                // The first stop stands in for the foreground, so the foreground's palette entry
                // is remembered for that colour.
                if (!gradient->GetStops().empty())
                    PrimeCache(FFillForeCache, fill.FgColor, gradient->GetStops()[0].Color, workbook);
                fill.SetGradient(gradient);
            }
            break;
        case TXFExtPropType::TopBorder:
            setSide(borders.Top, FTopCache, prop);
            break;
        case TXFExtPropType::BottomBorder:
            setSide(borders.Bottom, FBottomCache, prop);
            break;
        case TXFExtPropType::LeftBorder:
            setSide(borders.Left, FLeftCache, prop);
            break;
        case TXFExtPropType::RightBorder:
            setSide(borders.Right, FRightCache, prop);
            break;
        case TXFExtPropType::DiagonalBorder:
            setSide(borders.Diagonal, FDiagonalCache, prop);
            break;
        case TXFExtPropType::TextColor:
            if (font) {
                const TExcelColor color = readColor(prop);
                PrimeCache(font->ColorCache(), font->Color(), color, workbook);
                font->SetColorInList(fonts, color);
            }
            break;
        case TXFExtPropType::FontScheme:
            if (prop.PropData.empty()) RaiseFileInvalid();
            // The reverse of the writer's codes; any other value clears the scheme.
            if (font)
                font->SetSchemeInList(fonts, prop.PropData[0] == 1   ? TFontScheme::Major
                                             : prop.PropData[0] == 2 ? TFontScheme::Minor
                                                                     : TFontScheme::None);
            break;
        case TXFExtPropType::Indent:
            if (prop.PropData.empty()) RaiseFileInvalid();
            FAlignment.Indent = prop.PropData[0];
            break;
        default:
            break;
        }
    }
    // Replace returns the index to use from now on, which may differ from the old one.
    FBordersIdx = globals.GetBorders().Replace(FBordersIdx, borders);
    FFillIdx = globals.GetPatterns().Replace(FFillIdx, fill);
}

// ---- XF lists ----

bool TXFRecordList::AnyNeedsExt(const TWorkbookStyles& globals) const {
    for (const auto& xf : FList)
        if (xf->NeedsExt(globals)) return true;
    return false;
}

// Called on the style list, with the cell XFs passed in. The styleMap must have an entry for each
// style XF, giving its index in the file.
void TXFRecordList::WriteExts(IDataStream& stream, const TSaveData& saveData, const TWorkbookStyles& globals,
                              const std::vector<std::int32_t>& styleMap, std::uint32_t crc, std::int32_t xfCount,
                              TXFRecordList& cellXFs) {
    WriteXFCRCRecord(stream, xfCount, crc);
    // Cell XF 0 has the fixed index 15 and the others follow the highest index in use. If the
    // styles map to 0 and 17, last becomes 17 and cell XFs 1 and 2 get 18 and 19.
    std::int32_t last = 15;
    for (std::int32_t p = 0; p < Count(); ++p) {
        const std::int32_t index = styleMap[static_cast<std::size_t>(p)];
        GetItem(p)->WriteExt(index, stream, saveData, globals);
        last = std::max(last, index);
    }
    for (std::int32_t n = 0; n < cellXFs.Count(); ++n)
        cellXFs.GetItem(n)->WriteExt(n == 0 ? 15 : last + n, stream, saveData, globals);
}

void TXFRecordList::AddExt(std::int32_t position, const TXFExtRecord& ext, TWorkbookStyles& globals) {
    // The change goes through ModifyAt, as in MakeXFsUnique, instead of touching the list's item
    // directly.
    ModifyAt(position, [&](TXFRecord& xf) { xf.ApplyExt(ext, globals); });
}

void TBiff8XFMap::ApplyExts(const TXFExtRecordList& extRecords, TWorkbookStyles& globals) {
    for (const auto& ext : extRecords) {
        const std::int32_t index = ext->GetXFIndex();
        // A record naming an XF that was not read is skipped, and the remaining ones still apply.
        if (index < 0 || index >= PositionCount()) continue;
        // File indexes run through style and cell XFs together; the map entry tells which list the
        // XF went to and its place there.
        const TBiff8XFPos& pos = FPositions[static_cast<std::size_t>(index)];
        pos.List->AddExt(pos.Index, *ext, globals);
    }
}

} // namespace sorvelin::engine
