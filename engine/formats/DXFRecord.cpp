/*
 * Converts a set of formatting differences (font, fill, borders, alignment, protection, number
 * format) between an object in memory and a binary DXF record, which is an 18-byte header followed
 * by typed properties. CreateFromData walks the properties and stores values along with flags that
 * say which of them the format applies; writing, applying, comparing and hashing then consult
 * those flags. WriteProps runs once without a stream to learn the property count and size, then
 * again to emit the bytes. The record list keeps a cache from record content to list position so
 * equal formats can share an entry, which relies on Equals and GetHashCode agreeing.
 */
#include "engine/formats/DXFRecord.h"

#include <bit>

#include "engine/formats/XFExtRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Sum of what SaveToStream writes before the properties: record id (2), zeros (10), two words (4)
// and the property count (2). The count therefore sits at offset 16.
constexpr std::size_t DXFHeaderSize = 18;
// The two text limits are applied when writing, in UTF-16 units; reading accepts whatever length
// the property declares.
constexpr std::size_t MaxFontNameLength = 32;
constexpr std::size_t MaxFormatTextLength = 255;

// ---- reading ----

struct TProp {
    // Data is a view of the payload without the 4-byte type and size header. It owns nothing, so a
    // TProp must not outlive the buffer given to CreateFromData.
    std::uint16_t Type;
    std::span<const std::uint8_t> Data;

    // A property shorter than its type needs is a damaged record.
    void Need(std::size_t size) const {
        if (Data.size() < size) RaiseFileInvalid();
    }
    std::uint8_t Byte() const {
        Need(1);
        return Data[0];
    }
    std::uint16_t Word() const {
        Need(2);
        return BytesToUInt16(Data, 0);
    }
    // Exactly 1 counts as true; any other byte value reads as false.
    bool Bool() const { return Byte() == 1; }
};

// Decodes the 8-byte colour that ColorData writes: flag byte, index, tint word, then four colour
// bytes. The colour type sits above the lowest bit of the flag byte, so 0x05 shifts down to type
// 2, which the writer uses for RGB.
TExcelColor ReadColor(std::span<const std::uint8_t> data, std::size_t at) {
    if (data.size() < at + 8) RaiseFileInvalid();
    return TExcelColor::ReadFullColorAt(data, at, at + 2, data[at] >> 1, true, at + 1, at + 4);
}

// The payload is an 8-byte colour followed by the line style word at offset 8, hence the 10 bytes
// required.
TDvrOneBorder ReadBorder(const TProp& prop) {
    prop.Need(10);
    return TDvrOneBorder::Create(BytesToUInt16(prop.Data, 8), ReadColor(prop.Data, 0));
}

// The text is a unit count followed by that many 16-bit units. The size check runs before the
// string is allocated and filled, so a count larger than the payload raises an error instead of
// reading past it. A count of 0 gives an empty string.
std::u16string ReadText(const TProp& prop) {
    const std::size_t count = prop.Word();
    prop.Need(2 + 2 * count);
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        text[i] = static_cast<char16_t>(BytesToUInt16(prop.Data, 2 + 2 * i));
    return text;
}

// Inverse of UnderlineToWord. An unknown code falls back to no underline rather than rejecting the
// record.
TDvrUnderline ByteToUnderline(std::uint8_t value) {
    switch (value) {
    case 0x01:
        return TDvrUnderline::Single;
    case 0x02:
        return TDvrUnderline::Double;
    case 0x21:
        return TDvrUnderline::SingleAccounting;
    case 0x22:
        return TDvrUnderline::DoubleAccounting;
    default:
        return TDvrUnderline::None;
    }
}

std::uint16_t UnderlineToWord(TDvrUnderline underline) {
    switch (underline) {
    case TDvrUnderline::Single:
        return 0x01;
    case TDvrUnderline::Double:
        return 0x02;
    case TDvrUnderline::SingleAccounting:
        return 0x21;
    case TDvrUnderline::DoubleAccounting:
        return 0x22;
    default:
        return 0;
    }
}

// The complement is cast back to 16 bits because the operator promotes its operand to int.
void SetStyleBit(TDvrFont& font, std::uint16_t bit, bool on) {
    if (on)
        font.Style |= bit;
    else
        font.Style &= static_cast<std::uint16_t>(~bit);
}

struct TStyleProp {
    std::uint16_t Type;
    std::uint16_t Bit;
};
// Pairs each on/off font property with its style bit. CreateFromData and WriteProps both use the
// table, so a new entry is written at once but also needs its case label in the reader. Bold and
// the script styles are absent because they are stored as words with their own codes.
constexpr TStyleProp StyleProps[] = {{0x1C, TDvrFontStyle::Italic},   {0x1D, TDvrFontStyle::StrikeOut},
                                     {0x1E, TDvrFontStyle::Outline},  {0x1F, TDvrFontStyle::Shadow},
                                     {0x20, TDvrFontStyle::Condense}, {0x21, TDvrFontStyle::Extend}};

// ---- writing ----

// Counts the properties and their bytes and, with a stream, writes them.
class TPropWriter {
public:
    // The stream may be null, in which case the methods still add up Count and Size but emit
    // nothing. The workbook is needed only to resolve colours, which happens only when there is a
    // stream.
    TPropWriter(IDataStream* stream, IValueWorkbook* workbook) : FStream(stream), FWorkbook(workbook) {}
    std::int32_t Count = 0;
    std::int32_t Size = 0;

    // Starts a property. The size covers the whole property including this 4-byte header, so a
    // one-byte value passes 5. The caller must then write exactly size minus 4 bytes, because the
    // totals are taken from this argument and not from the bytes emitted.
    void Header(std::uint16_t type, std::int32_t size) {
        ++Count;
        Size += size;
        if (!FStream) return;
        FStream->WriteWord(type);
        FStream->WriteWord(static_cast<std::uint16_t>(size));
    }
    void Byte(std::uint16_t type, std::uint8_t value) {
        Header(type, 5);
        if (FStream) FStream->WriteByte(value);
    }
    void Word(std::uint16_t type, std::uint16_t value) {
        Header(type, 6);
        if (FStream) FStream->WriteWord(value);
    }
    void Cardinal(std::uint16_t type, std::uint32_t value) {
        Header(type, 8);
        if (FStream) FStream->WriteCardinal(value);
    }
    // Size is 4 for the header, 2 for the unit count and 2 per unit: a 5-unit text takes 16 bytes.
    // Callers shorten the text first, so the count and the units come from the same string.
    void Text(std::uint16_t type, std::u16string_view text) {
        Header(type, 6 + 2 * static_cast<std::int32_t>(text.size()));
        if (!FStream) return;
        FStream->WriteWord(static_cast<std::uint16_t>(text.size()));
        for (const char16_t c : text)
            FStream->WriteWord(c);
    }
    void Color(std::uint16_t type, const TExcelColor& color) {
        Header(type, 12);
        ColorData(color, TAutomaticColor::DefaultForeground);
    }
    // 14 bytes are the 4-byte header, the 8-byte colour and the 2-byte line style, in the order
    // ReadBorder expects.
    void Border(std::uint16_t type, const TDvrOneBorder& border) {
        Header(type, 14);
        ColorData(border.Color, TAutomaticColor::DefaultForeground);
        if (FStream) FStream->WriteWord(static_cast<std::uint16_t>(border.Style));
    }
    // Adds nothing to Count or Size. The caller has already included these 8 bytes in the size it
    // passed to Header.
    void Double(double value) {
        if (FStream) FStream->WriteMem(&value, 8);
    }
    // Writes the 8-byte colour block and, like Double, leaves the counting to the caller. The
    // automatic kind matters only for automatic colours, where it takes part in choosing the
    // index.
    void ColorData(const TExcelColor& color, TAutomaticColor automaticKind) {
        if (!FStream) return;
        std::uint8_t type = 0, index = 0;
        switch (color.ColorType) {
        case TColorType::Automatic:
            index = static_cast<std::uint8_t>(TExcelColor::ToBiff8Index(color, nullptr, automaticKind));
            break;
        case TColorType::Indexed:
            type = 1;
            // The stored index is shifted by 7, so index 1 is written as 8.
            index = static_cast<std::uint8_t>(color.GetIndex() + 7);
            break;
        case TColorType::RGB:
            type = 2;
            break;
        case TColorType::Theme:
            type = 3;
            index = static_cast<std::uint8_t>(color.Theme);
            break;
        }
        // The type goes above a lowest bit that is set here and shifted away again by ReadColor.
        // RGB gives (2 << 1) | 1, which is 5.
        FStream->WriteByte(static_cast<std::uint8_t>((type << 1) | 1));
        FStream->WriteByte(index);
        FStream->WriteWord(static_cast<std::uint16_t>(TintToWord(color.Tint)));
        // Other than for automatic colours, the resolved RGB value is stored next to the index
        // with a last byte of 0xFF. An automatic colour has no fixed RGB value, so its last byte
        // is 0.
        const TUIColor rgb = color.IsAutomatic() ? TUIColor() : TExcelColor::ToUIColor(color, FWorkbook);
        const std::uint8_t bytes[4] = {rgb.R(), rgb.G(), rgb.B(),
                                       static_cast<std::uint8_t>(color.IsAutomatic() ? 0 : 0xFF)};
        FStream->Write(bytes, 4);
    }

private:
    IDataStream* FStream;
    IValueWorkbook* FWorkbook;
};

// Outside partial mode the apply flags carry no meaning, so such a font part counts as empty.
// Equals and GetHashCode both use this test; changing it in just one of them would let equal
// records hash differently.
bool FontPartEmpty(const TDvrApplyFont& apply) {
    return !apply.PartialMode || apply.IsEmpty();
}

bool BorderPartEmpty(const TDvrApplyBorders& apply) {
    return !apply.PartialMode || apply.IsEmpty();
}

} // namespace

// Hashes the apply flags, not the alignment values. Its result feeds the record hash, so a field
// added to the equality of this type has no effect on lookups until it is added here, while a
// field hashed but not compared would break them.
std::uint32_t TDvrApplyCellAlignment::GetHashCode() const {
    return HashValues(HAlignment, VAlignment, Rotation, WrapText, Indent, JustifyLast, ShrinkToFit, ReadingOrder,
                      RelativeIndent);
}

// Compares both borders even when their flags are off, and Hash covers the same four members. Keep
// the two in step, since the record's Equals and GetHashCode build on them.
bool TDvrOutsideBorders::SameAs(const TDvrOutsideBorders& other) const {
    return FHasHorizontal == other.FHasHorizontal && FHasVertical == other.FHasVertical &&
           TDvrOneBorder::Equals(FHorizontal, other.FHorizontal) && TDvrOneBorder::Equals(FVertical, other.FVertical);
}

std::uint32_t TDvrOutsideBorders::Hash() const {
    return HashValues(FHasHorizontal, FHasVertical, FHorizontal.GetHashCode(), FVertical.GetHashCode());
}

// Takes the edges as top, left, bottom, right, whereas the record stores them as left, right, top,
// bottom. Callers have to reorder them.
TExcelGradientRef CreateRectangularGradient(const TGradientStops& stops, double top, double left, double bottom,
                                            double right) {
    return std::make_shared<TExcelRectangularGradient>(stops, top, left, bottom, right);
}

// ---- TDXFRecord ----

TDXFRecord::TDXFRecord() {
    FFont.Clear();
    FAlignment.VAlignment = 2;
    FProtection.Locked = true;
}

// Duplicates the parts held by owning pointers, so that the copy and its source can be changed or
// destroyed independently. The number format is rebuilt from its text and id. The base class is
// default constructed, so nothing is carried over from the source's base.
TDXFRecord::TDXFRecord(const TDXFRecord& source)
    : TBaseRecord(), FFont(source.FFont), FApplyFont(source.FApplyFont),
      FNumberFormat(source.FNumberFormat
                        ? std::make_unique<TFormatRecord>(source.FNumberFormat->FormatText(), std::u16string(), true,
                                                          source.FNumberFormat->FormatId())
                        : nullptr),
      FFill(source.FFill), FApplyPattern(source.FApplyPattern), FApplyFgColor(source.FApplyFgColor),
      FApplyBgColor(source.FApplyBgColor), FAlignment(source.FAlignment), FApplyAlignment(source.FApplyAlignment),
      FBorders(source.FBorders), FApplyBorders(source.FApplyBorders),
      FOutsideBorders(source.FOutsideBorders ? std::make_unique<TDvrOutsideBorders>(*source.FOutsideBorders) : nullptr),
      FProtection(source.FProtection), FApplyProtection(source.FApplyProtection),
      FFutureStorage(CloneFutureStorage(source.FFutureStorage.get())) {}

// Begins the font part on the first font property. It replaces both the font and its apply flags,
// so it has to run before a font member is assigned; later calls return early because the default
// font has a name, and so keep what was gathered.
void TDXFRecord::EnsureFont() {
    if (FFont.HasName()) return;
    FFont = TDvrFont::InitDefault();
    FApplyFont = TDvrApplyFont::InitPartial();
}

// Works like EnsureFont for borders: the first call resets the borders, their flags and the inner
// borders, and later calls leave them alone. Call it before storing a border, or the stored value
// is lost.
void TDXFRecord::EnsureBorders() {
    if (FBorders.IsSet()) return;
    FBorders.Init();
    FApplyBorders = TDvrApplyBorders::InitPartial();
    FOutsideBorders = std::make_unique<TDvrOutsideBorders>();
}

// Turns on partial mode with fresh flags and inner borders, but leaves FBorders as it is. Repeated
// calls do nothing, so flags set after the first call survive.
void TDXFRecord::BeginXlsxBorders() {
    if (FApplyBorders.PartialMode) return;
    FApplyBorders = TDvrApplyBorders::InitPartial();
    FOutsideBorders = std::make_unique<TDvrOutsideBorders>();
}

void TDXFRecord::SetFill(const TDvrFillPattern& fill, bool applyPattern, bool applyFgColor, bool applyBgColor) {
    FFill = fill;
    FApplyPattern = applyPattern;
    FApplyFgColor = applyFgColor;
    FApplyBgColor = applyBgColor;
}

// Builds a record from the body, which starts with the 18-byte header. Properties may come in any
// order and unknown types are skipped by their size; a property that runs past the buffer, or is
// too short for its type, raises an invalid file error. Bytes left after the counted properties
// are ignored.
std::unique_ptr<TDXFRecord> TDXFRecord::CreateFromData(std::span<const std::uint8_t> data) {
    auto r = std::make_unique<TDXFRecord>();
    // A record that holds colours but no pattern property is kept as a solid pattern, with
    // FApplyPattern still false.
    r->FFill.Pattern = TDvrPatternStyle::Solid;
    TGradientStops stops;
    std::u16string formatText;
    // Marks the id as not seen. A real id comes from an unsigned word and so cannot be negative.
    std::int32_t formatId = -1;
    if (data.size() < DXFHeaderSize) RaiseFileInvalid();
    const std::int32_t count = BytesToUInt16(data, 16);
    std::size_t position = DXFHeaderSize;
    for (std::int32_t i = 0; i < count; ++i) {
        if (position + 4 > data.size()) RaiseFileInvalid();
        const std::size_t size = BytesToUInt16(data, position + 2);
        // A size below 4 would make the payload length wrap around, and a size of 0 would stop the
        // position from advancing.
        if (size < 4 || position + size > data.size()) RaiseFileInvalid();
        const TProp prop{BytesToUInt16(data, position), data.subspan(position + 4, size - 4)};
        // Advances before the switch, so the cases, including the default one, need no position
        // handling of their own.
        position += size;
        switch (prop.Type) {
        case 0x00:
            // File codes are one lower than the enum values, so code 0 becomes enum value 1.
            // WriteProps subtracts the 1 again.
            r->FFill.Pattern = static_cast<TDvrPatternStyle>(prop.Byte() + 1);
            r->FApplyPattern = true;
            break;
        case 0x01:
            r->FFill.FgColor = ReadColor(prop.Data, 0);
            r->FApplyFgColor = true;
            break;
        case 0x02:
            r->FFill.BgColor = ReadColor(prop.Data, 0);
            r->FApplyBgColor = true;
            break;
        case 0x03: {
            // The payload is a 4-byte kind, the angle at 4, then left at 12, right at 20, top at
            // 28 and bottom at 36: 4 + 5 * 8 = 44 bytes.
            prop.Need(44);
            const std::uint8_t kind = prop.Data[0];
            TExcelGradientRef gradient;
            if (kind == 0)
                gradient = CreateLinearGradient({}, BytesToDouble(prop.Data, 4));
            else if (kind == 1)
                gradient = CreateRectangularGradient({}, BytesToDouble(prop.Data, 28), BytesToDouble(prop.Data, 12),
                                                     BytesToDouble(prop.Data, 36), BytesToDouble(prop.Data, 20));
            if (gradient) r->FFill.SetGradient(gradient);
            r->FApplyPattern = true;
            break;
        }
        case 0x04:
            // The payload is a 2-byte stop number, an 8-byte position and an 8-byte colour, 18
            // bytes in total. The stop number is not read; stops keep the order in which their
            // properties appear.
            prop.Need(18);
            stops.push_back(TGradientStop::Create(ReadColor(prop.Data, 10), BytesToDouble(prop.Data, 2)));
            break;
        case 0x05:
            r->EnsureFont();
            r->FFont.Color = ReadColor(prop.Data, 0);
            r->FApplyFont.Color = true;
            break;
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C: {
            // These seven types share one payload layout, so the border is decoded once and the
            // inner switch only chooses where it goes. Types 0x0B and 0x0C are the inner lines,
            // kept apart from the sides and the diagonal.
            const TDvrOneBorder border = ReadBorder(prop);
            r->EnsureBorders();
            switch (prop.Type) {
            case 0x06:
                r->FBorders.Top = border;
                r->FApplyBorders.Top = true;
                break;
            case 0x07:
                r->FBorders.Bottom = border;
                r->FApplyBorders.Bottom = true;
                break;
            case 0x08:
                r->FBorders.Left = border;
                r->FApplyBorders.Left = true;
                break;
            case 0x09:
                r->FBorders.Right = border;
                r->FApplyBorders.Right = true;
                break;
            case 0x0A:
                r->FBorders.Diagonal = border;
                r->FApplyBorders.Diagonal = true;
                break;
            case 0x0B:
                if (!r->FOutsideBorders) r->FOutsideBorders = std::make_unique<TDvrOutsideBorders>();
                r->FOutsideBorders->FVertical = border;
                r->FOutsideBorders->FHasVertical = true;
                break;
            default:
                if (!r->FOutsideBorders) r->FOutsideBorders = std::make_unique<TDvrOutsideBorders>();
                r->FOutsideBorders->FHorizontal = border;
                r->FOutsideBorders->FHasHorizontal = true;
                break;
            }
            break;
        }
        case 0x0F:
            r->FAlignment.HAlignment = prop.Byte();
            r->FApplyAlignment.HAlignment = true;
            break;
        case 0x10:
            r->FAlignment.VAlignment = prop.Byte();
            r->FApplyAlignment.VAlignment = true;
            break;
        case 0x11:
            r->FAlignment.Rotation = prop.Byte();
            r->FApplyAlignment.Rotation = true;
            break;
        case 0x12:
            r->FAlignment.Indent = prop.Byte();
            r->FApplyAlignment.Indent = true;
            break;
        case 0x13:
            r->FAlignment.ReadingOrder = prop.Byte();
            r->FApplyAlignment.ReadingOrder = true;
            break;
        case 0x14:
            r->FAlignment.WrapText = prop.Bool();
            r->FApplyAlignment.WrapText = true;
            break;
        case 0x16:
            r->FAlignment.ShrinkToFit = prop.Bool();
            r->FApplyAlignment.ShrinkToFit = true;
            break;
        case 0x18: {
            std::u16string name = ReadText(prop);
            r->EnsureFont();
            r->FFont.Name = std::move(name);
            r->FApplyFont.Name = true;
            break;
        }
        case 0x19:
            r->EnsureFont();
            // The weight is stored as a number and just 700 means bold; 400 is what WriteProps
            // writes for not bold. The mask is set in both cases, so an explicit "not bold" can
            // switch off a cell's bold.
            SetStyleBit(r->FFont, TDvrFontStyle::Bold, prop.Word() == 700);
            r->FApplyFont.StyleMask |= TDvrFontStyle::Bold;
            break;
        case 0x1A:
            r->EnsureFont();
            r->FFont.Underline = ByteToUnderline(static_cast<std::uint8_t>(prop.Word()));
            r->FApplyFont.Underline = true;
            break;
        case 0x1B: {
            const std::uint8_t value = prop.Byte();
            r->EnsureFont();
            // Both bits go into the mask whatever the value is. With value 0 neither style is set,
            // which records that the format asks for normal script.
            r->FApplyFont.StyleMask |= TDvrFontStyle::Superscript | TDvrFontStyle::Subscript;
            if (value == 1) r->FFont.Style |= TDvrFontStyle::Superscript;
            if (value == 2) r->FFont.Style |= TDvrFontStyle::Subscript;
            break;
        }
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x21:
            // The table supplies the style bit for the type, so the six case labels above must
            // match its entries.
            for (const TStyleProp& s : StyleProps)
                if (s.Type == prop.Type) {
                    const bool on = prop.Bool();
                    r->EnsureFont();
                    SetStyleBit(r->FFont, s.Bit, on);
                    r->FApplyFont.StyleMask |= s.Bit;
                }
            break;
        case 0x22:
            r->EnsureFont();
            r->FFont.CharSet = prop.Byte();
            r->FApplyFont.CharSet = true;
            break;
        case 0x23:
            r->EnsureFont();
            r->FFont.Family = prop.Byte();
            r->FApplyFont.Family = true;
            break;
        case 0x24:
            // The size is checked before the conversion because BytesToInt32 is used directly
            // here, without one of the checking helpers of TProp.
            prop.Need(4);
            r->EnsureFont();
            r->FFont.Size20 = BytesToInt32(prop.Data, 0);
            r->FApplyFont.Size = true;
            break;
        case 0x25: {
            const std::uint8_t value = prop.Byte();
            r->EnsureFont();
            r->FFont.Scheme = value == 1 ? TFontScheme::Major : value == 2 ? TFontScheme::Minor : TFontScheme::None;
            r->FApplyFont.Scheme = true;
            break;
        }
        case 0x26:
            // Text and id arrive as separate properties, so both are held in locals until the loop
            // has ended.
            formatText = ReadText(prop);
            break;
        case 0x29:
            formatId = prop.Word();
            break;
        case 0x2A:
            r->FAlignment.RelativeIndent = prop.Word();
            r->FApplyAlignment.RelativeIndent = true;
            break;
        case 0x2B:
            r->FProtection.Locked = prop.Bool();
            r->FApplyProtection.Locked = true;
            break;
        case 0x2C:
            r->FProtection.Hidden = prop.Bool();
            r->FApplyProtection.Hidden = true;
            break;
        default:
            break;
        }
    }
    // Stops are attached after the loop, so they may come before or after the gradient property.
    // Without a gradient the collected stops are dropped.
    if (const TExcelGradientRef gradient = r->FFill.GetGradient()) gradient->SetStops(std::move(stops));
    // A number format is created only when both halves were present; a text without an id, or an
    // id without a text, is ignored.
    if (!formatText.empty() && formatId >= 0)
        r->FNumberFormat = std::make_unique<TFormatRecord>(formatText, std::u16string(), true, formatId);
    return r;
}

// Emits the applied properties in ascending type order and returns the totals through count and
// size, overwriting what they held. With a null stream it only counts. Both passes must take the
// same branches, because the first one supplies the sizes that SaveToStream puts in the header.
void TDXFRecord::WriteProps(IDataStream* stream, IValueWorkbook* workbook, std::int32_t& count,
                            std::int32_t& size) const {
    TPropWriter w(stream, workbook);
    if (HasFill()) {
        if (FFill.Pattern == TDvrPatternStyle::Gradient) {
            const TExcelGradientRef gradient = FFill.Gradient;
            // The counting pass reaches this check too, so SaveToStream fails here before it has
            // written a single byte.
            if (!gradient) Raise(TEngineError::GradientMissing);
            // 48 bytes: the 4-byte header, a 4-byte kind and five doubles. A linear gradient fills
            // the four edge slots with zeros, and a rectangular one puts zero in the angle slot,
            // so both have the same length.
            w.Header(0x03, 48);
            if (gradient->GradientType() == TGradientType::Linear) {
                if (stream) stream->WriteCardinal(0);
                w.Double(static_cast<const TExcelLinearGradient&>(*gradient).GetAngle());
                for (int i = 0; i < 4; ++i)
                    w.Double(0);
            } else if (gradient->GradientType() == TGradientType::Rectangular) {
                const auto& rect = static_cast<const TExcelRectangularGradient&>(*gradient);
                if (stream) stream->WriteCardinal(1);
                w.Double(0);
                // The order left, right, top, bottom has to match the fixed offsets used in
                // CreateFromData.
                w.Double(rect.GetLeft());
                w.Double(rect.GetRight());
                w.Double(rect.GetTop());
                w.Double(rect.GetBottom());
            } else {
                Raise(TEngineError::AdapterInternalError);
            }
            const TGradientStops& stops = gradient->GetStops();
            for (std::size_t i = 0; i < stops.size(); ++i) {
                // 22 bytes: the header (4), the stop number (2), the position (8) and the colour
                // (8).
                w.Header(0x04, 22);
                if (stream) stream->WriteWord(static_cast<std::uint16_t>(i));
                w.Double(stops[i].Position);
                w.ColorData(stops[i].Color, TAutomaticColor::DefaultBackground);
            }
        } else {
            if (FApplyPattern) {
                // Undoes the shift made on reading. An enum value of 0 would give -1, which does
                // not fit the byte, so such values are written as 0.
                const std::int32_t code = static_cast<std::int32_t>(FFill.Pattern) - 1;
                w.Byte(0x00, static_cast<std::uint8_t>(code < 0 || code > 255 ? 0 : code));
            }
            if (FApplyFgColor) w.Color(0x01, FFill.FgColor);
            if (FApplyBgColor) w.Color(0x02, FFill.BgColor);
        }
    }
    // Font flags count only in partial mode. The colour is written here, ahead of the other font
    // properties, because its type 0x05 comes before the border types.
    const bool font = FApplyFont.PartialMode;
    if (font && FApplyFont.Color) w.Color(0x05, FFont.Color);
    if (FApplyBorders.PartialMode) {
        if (FApplyBorders.Top) w.Border(0x06, FBorders.Top);
        if (FApplyBorders.Bottom) w.Border(0x07, FBorders.Bottom);
        if (FApplyBorders.Left) w.Border(0x08, FBorders.Left);
        if (FApplyBorders.Right) w.Border(0x09, FBorders.Right);
        if (FApplyBorders.Diagonal) w.Border(0x0A, FBorders.Diagonal);
    }
    // Inner borders have their own flags and are written whether or not the border part is in
    // partial mode.
    if (FOutsideBorders) {
        if (FOutsideBorders->FHasVertical) w.Border(0x0B, FOutsideBorders->FVertical);
        if (FOutsideBorders->FHasHorizontal) w.Border(0x0C, FOutsideBorders->FHorizontal);
    }
    const TDvrApplyCellAlignment& a = FApplyAlignment;
    if (a.HAlignment) w.Byte(0x0F, static_cast<std::uint8_t>(FAlignment.HAlignment));
    if (a.VAlignment) w.Byte(0x10, static_cast<std::uint8_t>(FAlignment.VAlignment));
    if (a.Rotation) w.Byte(0x11, FAlignment.Rotation);
    if (a.Indent) w.Word(0x12, FAlignment.Indent);
    if (a.ReadingOrder) w.Byte(0x13, FAlignment.ReadingOrder);
    if (a.WrapText) w.Byte(0x14, FAlignment.WrapText ? 1 : 0);
    // Horizontal alignment 7 brings along an additional property 0x15. CreateFromData has no case
    // for that type and passes over it.
    if (a.HAlignment && FAlignment.HAlignment == 7) w.Byte(0x15, 1);
    if (a.ShrinkToFit) w.Byte(0x16, FAlignment.ShrinkToFit ? 1 : 0);
    if (font) {
        const TDvrApplyFont& f = FApplyFont;
        // The cut happens before Text measures the string. A name of 40 units is stored as 32 and
        // takes 6 + 64 = 70 bytes.
        if (f.Name) w.Text(0x18, std::u16string_view(FFont.Name).substr(0, MaxFontNameLength));
        // The mask decides whether the property is written, and the style bit decides its value,
        // so "not bold" is stored as 400 and not left out.
        if (f.StyleMask & TDvrFontStyle::Bold) w.Word(0x19, (FFont.Style & TDvrFontStyle::Bold) ? 700 : 400);
        if (f.Underline) w.Word(0x1A, UnderlineToWord(FFont.Underline));
        if (f.ScriptApplies())
            w.Word(0x1B, (FFont.Style & TDvrFontStyle::Superscript) ? 1
                         : (FFont.Style & TDvrFontStyle::Subscript) ? 2
                                                                    : 0);
        for (const TStyleProp& s : StyleProps)
            if (f.StyleMask & s.Bit) w.Byte(s.Type, (FFont.Style & s.Bit) ? 1 : 0);
        if (f.CharSet) w.Byte(0x22, FFont.CharSet);
        if (f.Family) w.Byte(0x23, FFont.Family);
        if (f.Size) w.Cardinal(0x24, static_cast<std::uint32_t>(FFont.Size20));
        if (f.Scheme)
            w.Byte(0x25, FFont.Scheme == TFontScheme::None    ? 0
                         : FFont.Scheme == TFontScheme::Minor ? 2
                         : FFont.Scheme == TFontScheme::Major ? 1
                                                              : 0xFF);
    }
    if (FNumberFormat) {
        w.Text(0x26, std::u16string_view(FNumberFormat->FormatText()).substr(0, MaxFormatTextLength));
        w.Word(0x29, static_cast<std::uint16_t>(FNumberFormat->FormatId()));
    }
    if (a.RelativeIndent) w.Word(0x2A, static_cast<std::uint16_t>(FAlignment.RelativeIndent));
    if (FApplyProtection.Locked) w.Byte(0x2B, FProtection.Locked ? 1 : 0);
    if (FApplyProtection.Hidden) w.Byte(0x2C, FProtection.Hidden ? 1 : 0);
    count = w.Count;
    size = w.Size;
}

// Runs the counting pass and adds the DXF header, but not the outer record header written by
// WriteHeader. A record that applies nothing but bold gives 18 + 6 = 24.
std::int32_t TDXFRecord::TotalSizeNoHeaders() {
    std::int32_t count = 0, size = 0;
    WriteProps(nullptr, nullptr, count, size);
    return static_cast<std::int32_t>(DXFHeaderSize) + size;
}

// The length and the property count precede the properties, so a counting pass has to come first.
// The length field is 16 bits wide.
void TDXFRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    std::int32_t count = 0, size = 0;
    WriteProps(nullptr, nullptr, count, size);
    stream.WriteHeader(DXFRecordId, static_cast<std::uint16_t>(DXFHeaderSize + size));
    // The record id appears again inside the body and is part of the 18 header bytes.
    stream.WriteWord(DXFRecordId);
    const std::uint8_t zeros[10] = {};
    stream.Write(zeros, 10);
    stream.WriteWord(3);
    stream.WriteWord(0);
    stream.WriteWord(static_cast<std::uint16_t>(count));
    // The second pass sets count and size again; the header already holds the values of the first
    // pass.
    WriteProps(&stream, saveData.ValueWorkbook, count, size);
}

// Lays the format over a cell font, changing just the members it applies. Name, family, character
// set and scheme are left as the cell has them.
void TDXFRecord::ApplyFontTo(TDvrFont& font) const {
    const TDvrApplyFont& f = FApplyFont;
    if (f.Size) font.Size20 = FFont.Size20;
    auto copyBits = [&](std::uint16_t bits) {
        // Bits outside the mask come from the cell and bits inside it from the format. A bit that
        // is in the mask but clear in the format is therefore removed from the cell.
        font.Style = static_cast<std::uint16_t>((font.Style & ~bits) | (FFont.Style & bits));
    };
    // Each style member the format names, and only those: bold alone keeps the cell's italic.
    copyBits(static_cast<std::uint16_t>(
        f.StyleMask & (TDvrFontStyle::All & ~(TDvrFontStyle::Superscript | TDvrFontStyle::Subscript))));
    // The two script bits are copied as a pair, so a superscript format also clears a cell's
    // subscript. That is why they are taken out of the mask above.
    if (f.ScriptApplies()) copyBits(TDvrFontStyle::Superscript | TDvrFontStyle::Subscript);
    if (f.Underline) font.Underline = FFont.Underline;
    if (f.Color) font.Color = FFont.Color;
}

// Copies the four sides whose flags are set; the diagonal and the inner borders do not take part.
void TDXFRecord::ApplyBordersTo(TDvrBorders& borders) const {
    if (FApplyBorders.Left) borders.Left = FBorders.Left;
    if (FApplyBorders.Top) borders.Top = FBorders.Top;
    if (FApplyBorders.Right) borders.Right = FBorders.Right;
    if (FApplyBorders.Bottom) borders.Bottom = FBorders.Bottom;
}

// Merges the format's fill into the cell's. The pattern goes first, because the colour handling
// below depends on the resulting pattern and not on the one the cell started with.
void TDXFRecord::ApplyFillTo(TDvrFillPattern& fill) const {
    if (FApplyPattern) {
        fill.Pattern = FFill.Pattern;
        if (FFill.Pattern == TDvrPatternStyle::Gradient) fill.SetGradient(FFill.Gradient);
    }
    // A cell gradient also counts as solid when the format brings no pattern of its own, so
    // applying a colour replaces the gradient with a solid fill.
    const bool solidLike = fill.Pattern == TDvrPatternStyle::Solid || fill.Pattern == TDvrPatternStyle::None ||
                           (fill.Pattern == TDvrPatternStyle::Gradient && !FApplyPattern);
    if (solidLike) {
        // For solid fills the visible colour is the pattern's background.
        if (FApplyBgColor) fill.FgColor = FFill.BgColor;
        // The colours change places here. For a cell with pattern None and a format that applies
        // only a yellow background, FgColor becomes yellow and the pattern becomes Solid.
        if (FApplyFgColor) fill.BgColor = FFill.FgColor;
        if (FApplyBgColor || FApplyFgColor) fill.Pattern = TDvrPatternStyle::Solid;
    } else {
        if (FApplyFgColor) fill.FgColor = FFill.FgColor;
        if (FApplyBgColor) fill.BgColor = FFill.BgColor;
    }
}

// Compares what the two formats apply, mostly ignoring values whose flag is off. The list cache
// depends on this result, so a member added here may be left out of GetHashCode, but a member
// hashed there must also be compared here.
bool TDXFRecord::Equals(const TDXFRecord& other) const {
    // Font part.
    const bool fontEmpty = FontPartEmpty(FApplyFont);
    // Two empty font parts are equal even if one is outside partial mode and the other merely has
    // no flags set.
    if (fontEmpty != FontPartEmpty(other.FApplyFont)) return false;
    if (!fontEmpty && !TDvrApplyFont::Equals(FApplyFont, other.FApplyFont)) return false;
    if (FFont.HasName() != other.FFont.HasName()) return false;
    if (FFont.HasName() && !fontEmpty) {
        const TDvrApplyFont& f = FApplyFont;
        if (f.Name && FFont.Name != other.FFont.Name) return false;
        if (f.Size && FFont.Size20 != other.FFont.Size20) return false;
        if (f.Color && !TExcelColor::Equals(FFont.Color, other.FFont.Color)) return false;
        // Once any style bit is applied the whole Style value is compared, including bits outside
        // the mask. GetHashCode pushes the same full value.
        if (f.StyleMask != 0 && FFont.Style != other.FFont.Style) return false;
        if (f.Underline && FFont.Underline != other.FFont.Underline) return false;
        if (f.Family && FFont.Family != other.FFont.Family) return false;
        if (f.CharSet && FFont.CharSet != other.FFont.CharSet) return false;
        if (f.Scheme && FFont.Scheme != other.FFont.Scheme) return false;
    }
    // Number format.
    if (!FNumberFormat || !other.FNumberFormat) {
        // At least one format is missing here, so the records can still be equal only if both are
        // missing.
        if (FNumberFormat || other.FNumberFormat) return false;
    } else if (!FNumberFormat->Equals(*other.FNumberFormat)) {
        return false;
    }
    // Fill: the background of a solid DXF fill is its visible colour, so it counts.
    if (FApplyPattern != other.FApplyPattern || FApplyFgColor != other.FApplyFgColor ||
        FApplyBgColor != other.FApplyBgColor)
        return false;
    if (FApplyPattern) {
        if (FFill.Pattern != other.FFill.Pattern) return false;
        if (FFill.Pattern == TDvrPatternStyle::Gradient && !SameGradient(FFill.Gradient, other.FFill.Gradient))
            return false;
    }
    if (FApplyFgColor && !TExcelColor::Equals(FFill.FgColor, other.FFill.FgColor)) return false;
    if (FApplyBgColor && !TExcelColor::Equals(FFill.BgColor, other.FFill.BgColor)) return false;
    // Alignment.
    if (!(FAlignment == other.FAlignment) || !(FApplyAlignment == other.FApplyAlignment)) return false;
    // Border part.
    const bool bordersEmpty = BorderPartEmpty(FApplyBorders);
    if (bordersEmpty != BorderPartEmpty(other.FApplyBorders)) return false;
    if (!bordersEmpty) {
        // Checked before the sides, so the side comparisons below run only when both records have
        // their borders set.
        if (FBorders.IsSet() != other.FBorders.IsSet()) return false;
        if (FBorders.IsSet()) {
            const TDvrApplyBorders& b = FApplyBorders;
            if (b.Left && !TDvrOneBorder::Equals(FBorders.Left, other.FBorders.Left)) return false;
            if (b.Top && !TDvrOneBorder::Equals(FBorders.Top, other.FBorders.Top)) return false;
            if (b.Right && !TDvrOneBorder::Equals(FBorders.Right, other.FBorders.Right)) return false;
            if (b.Bottom && !TDvrOneBorder::Equals(FBorders.Bottom, other.FBorders.Bottom)) return false;
            if (b.Diagonal && !TDvrOneBorder::Equals(FBorders.Diagonal, other.FBorders.Diagonal)) return false;
            if (b.DiagonalStyle && FBorders.DiagonalStyle != other.FBorders.DiagonalStyle) return false;
        }
        if (!TDvrApplyBorders::Equals(FApplyBorders, other.FApplyBorders)) return false;
    }
    // Inner borders.
    const bool innerEmpty = !FOutsideBorders || FOutsideBorders->IsEmpty();
    // No inner border object and an empty one mean the same, so they must compare equal and hash
    // alike.
    const bool otherInnerEmpty = !other.FOutsideBorders || other.FOutsideBorders->IsEmpty();
    if (innerEmpty != otherInnerEmpty) return false;
    if (!innerEmpty && !FOutsideBorders->SameAs(*other.FOutsideBorders)) return false;
    return FProtection == other.FProtection && FApplyProtection == other.FApplyProtection &&
           ObjEquals(FFutureStorage.get(), other.FFutureStorage.get());
}

// Collects hashes under the same conditions that Equals uses, so equal records get equal hashes.
// Future storage is compared in Equals but left out here, which is allowed: records that differ
// only there share a hash and are told apart by Equals.
std::uint32_t TDXFRecord::GetHashCode() const {
    std::vector<std::uint32_t> h;
    const bool fontEmpty = FontPartEmpty(FApplyFont);
    // An empty part adds a fixed marker instead of its flags, because Equals treats different
    // kinds of empty as the same.
    h.push_back(fontEmpty ? 0x5A5Au : FApplyFont.GetHashCode());
    h.push_back(FFont.HasName() ? 1u : 0u);
    if (FFont.HasName() && !fontEmpty) {
        const TDvrApplyFont& f = FApplyFont;
        if (f.Name) h.push_back(HashValue(std::u16string_view(FFont.Name)));
        if (f.Size) h.push_back(HashValue(FFont.Size20));
        if (f.Color) h.push_back(FFont.Color.GetHashCode());
        if (f.StyleMask != 0) h.push_back(FFont.Style);
        if (f.Underline) h.push_back(static_cast<std::uint32_t>(FFont.Underline));
        if (f.Family) h.push_back(FFont.Family);
        if (f.CharSet) h.push_back(FFont.CharSet);
        if (f.Scheme) h.push_back(static_cast<std::uint32_t>(FFont.Scheme));
    }
    h.push_back(FNumberFormat ? FNumberFormat->GetHashCode() : 0x3C3Cu);
    h.push_back(HashValues(FApplyPattern, FApplyFgColor, FApplyBgColor));
    if (FApplyPattern) {
        h.push_back(static_cast<std::uint32_t>(FFill.Pattern));
        // Equals passes the gradients on without a null test, but here the hash is taken through
        // the pointer, so a missing gradient has to be skipped.
        if (FFill.Pattern == TDvrPatternStyle::Gradient && FFill.Gradient)
            h.push_back(FFill.Gradient->GetGradientHash());
    }
    if (FApplyFgColor) h.push_back(FFill.FgColor.GetHashCode());
    if (FApplyBgColor) h.push_back(FFill.BgColor.GetHashCode());
    h.push_back(FAlignment.GetHashCode());
    h.push_back(FApplyAlignment.GetHashCode());
    const bool bordersEmpty = BorderPartEmpty(FApplyBorders);
    h.push_back(bordersEmpty ? 0x7E7Eu : FApplyBorders.GetHashCode());
    if (!bordersEmpty && FBorders.IsSet()) {
        const TDvrApplyBorders& b = FApplyBorders;
        if (b.Left) h.push_back(static_cast<std::uint32_t>(FBorders.Left.GetHashCode()));
        if (b.Top) h.push_back(static_cast<std::uint32_t>(FBorders.Top.GetHashCode()));
        if (b.Right) h.push_back(static_cast<std::uint32_t>(FBorders.Right.GetHashCode()));
        if (b.Bottom) h.push_back(static_cast<std::uint32_t>(FBorders.Bottom.GetHashCode()));
        if (b.Diagonal) h.push_back(static_cast<std::uint32_t>(FBorders.Diagonal.GetHashCode()));
        if (b.DiagonalStyle) h.push_back(static_cast<std::uint32_t>(FBorders.DiagonalStyle));
    }
    const bool innerEmpty = !FOutsideBorders || FOutsideBorders->IsEmpty();
    h.push_back(innerEmpty ? 0x1F1Fu : FOutsideBorders->Hash());
    h.push_back(FProtection.GetHashCode());
    h.push_back(FApplyProtection.GetHashCode());
    return CombineHashes(h);
}

TRecordPtr TDXFRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    return TRecordPtr(new TDXFRecord(*this));
}

// Uses the copy constructor just as DoCopyTo does, so the owned parts are duplicated here as well.
TRecordPtr TDXFRecord::ShallowClone() const {
    return TRecordPtr(new TDXFRecord(*this));
}

// ---- TDXFRecordList ----

std::int32_t TDXFRecordList::AddUnique(std::unique_ptr<TDXFRecord>& record, bool& existed) {
    if (const auto found = FCache.find(record.get()); found != FCache.end()) {
        existed = true;
        return found->second;
    }
    existed = false;
    return Add(std::move(record));
}

void TDXFRecordList::Clear() {
    // The cache keys are raw pointers to records owned by the list, so they go before the records
    // do. An empty cache also makes OnDelete return at once.
    FCache.clear();
    TOwnedRecordList<TDXFRecord>::Clear();
}

// Keeps the cache in step after a record has entered the list; Count already includes it. An
// insertion before the end moves later records up by one: cached positions 0, 1, 2 become 0, 2, 3
// when inserting at 1.
void TDXFRecordList::OnAdd(TDXFRecord* record, std::int32_t position) {
    if (position != Count() - 1)
        for (auto& entry : FCache)
            if (entry.second >= position) ++entry.second;
    // An equal record may already be cached, and emplace would keep that old entry. Erasing it
    // first makes the newest record both the key and the position.
    if (const auto found = FCache.find(record); found != FCache.end()) FCache.erase(found);
    FCache.emplace(record, position);
}

// Expects the record to be still in the list, since the search below skips its position and
// corrects later ones. Cached positions above it move down by one first.
void TDXFRecordList::OnDelete(TDXFRecord* record, std::int32_t position) {
    if (FCache.empty()) return;
    for (auto& entry : FCache)
        if (entry.second > position) --entry.second;
    const auto found = FCache.find(record);
    // If the entry found belongs to an equal record at another position, it remains valid and
    // nothing more is needed.
    if (found == FCache.end() || found->second != position) return;
    // The key points to the record that is leaving, so it has to go. It must also be gone before
    // an equal record can be added.
    FCache.erase(found);
    // Looks for another equal record to take over the entry, so AddUnique can still find this
    // content. With position 2 deleted, an equal record at 5 is entered as 4, and one at 1 stays
    // 1. If there is none, the content leaves the cache.
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (i == position || !FList[static_cast<std::size_t>(i)]->Equals(*record)) continue;
        FCache.emplace(FList[static_cast<std::size_t>(i)].get(), i > position ? i - 1 : i);
        return;
    }
}

} // namespace sorvelin::engine
