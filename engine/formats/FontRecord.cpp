/*
 * Turns fonts into FONT record bodies and back, writes their shorter Pocket Excel form, and keeps
 * the list in which equal fonts share one BIFF index. A record is made from bytes or from a
 * TDvrFont, and GetBody rebuilds the bytes that SaveToStream puts after a header. The list finds
 * equal fonts through a hash lookup whose keys are the list's own records, compared by value.
 * AddFont builds that lookup when it is absent, OnAdd extends it, and a removal or a change of a
 * listed record's colour or scheme drops it.
 */
#include "engine/formats/FontRecord.h"

#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Bytes before the name: size at 0, options at 2, colour at 4, weight at 6, escapement at 8, then
// underline, family, character set and a reserved byte at 10 to 13.
constexpr std::size_t FixedFontBody = 14;

std::uint8_t UnderlineToByte(TDvrUnderline underline) {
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

// An unlisted byte reads as None, so GetBody writes it back as 0.
TDvrUnderline FontRecordByteToUnderline(std::uint8_t value) {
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

// Option-word bits of the style bits that have one.
struct TStyleOption {
    TDvrFontStyles Style;
    std::uint16_t Bit;
};
// The constructor and GetBody both walk this table, so a row added here is read and written alike.
// Bits 0x0001 and 0x0004 stay out: the first is kept in FOptionBit0, the second is derived from
// the underline.
constexpr TStyleOption StyleOptions[] = {{TDvrFontStyle::Italic, 0x0002},   {TDvrFontStyle::StrikeOut, 0x0008},
                                         {TDvrFontStyle::Outline, 0x0010},  {TDvrFontStyle::Shadow, 0x0020},
                                         {TDvrFontStyle::Condense, 0x0040}, {TDvrFontStyle::Extend, 0x0080}};

// The name is always written as a short string of UTF-16 characters.
TExcelString NameString(const std::u16string& name) {
    return TExcelString::Create(nullptr, 1, name, true);
}

} // namespace

TFontRecord::TFontRecord(std::int32_t id, const TEncoding* encoding, std::span<const std::uint8_t> data) : FId(id) {
    if (encoding) {
        FName = ReadByteString(false, data, FixedFontBody, *encoding);
    } else {
        ReadBiff8String(false, data, FixedFontBody, FName);
    }
    FSize20 = BytesToUInt16(data, 0);
    FColor = TExcelColor::FromBiff8Index(BytesToUInt16(data, 4));
    const std::uint16_t options = BytesToUInt16(data, 2);
    // Only exactly 700 counts as bold; a weight of 600 is read as regular and written back as 400.
    if (BytesToUInt16(data, 6) == 700) FStyle |= TDvrFontStyle::Bold;
    for (const TStyleOption& o : StyleOptions)
        if (options & o.Bit) FStyle |= o.Style;
    const std::uint16_t escapement = BytesToUInt16(data, 8);
    if (escapement == 1) FStyle |= TDvrFontStyle::Superscript;
    if (escapement == 2) FStyle |= TDvrFontStyle::Subscript;
    // Indexing the span checks nothing, so these four reads rely on the ones above having raised
    // for a short body.
    FUnderline = FontRecordByteToUnderline(data[10]);
    FFamily = data[11];
    FCharSet = data[12];
    FReservedByte = data[13];
    FOptionBit0 = (options & 1) != 0;
}

// The option bit and the reserved byte have no place in TDvrFont and stay zero here, so a record
// rebuilt through GetFont loses them.
TFontRecord::TFontRecord(const TDvrFont& font, bool shareable)
    : FName(font.Name), FSize20(font.Size20), FColor(font.Color), FStyle(font.Style), FUnderline(font.Underline),
      FFamily(font.Family), FCharSet(font.CharSet), FScheme(font.Scheme), FShareable(shareable) {}

TDvrFont TFontRecord::GetFont() const {
    return TDvrFont::Init(FName, FSize20, FColor, FStyle, FUnderline, FFamily, FCharSet, FScheme);
}

// The hash covers the colour, so changing it while the record is a key would leave the entry in
// the wrong bucket; hence the lookup goes first.
void TFontRecord::SetColorInList(TFontRecordList& list, const TExcelColor& color) {
    list.DropLookup();
    FColor = color;
}

void TFontRecord::SetSchemeInList(TFontRecordList& list, TFontScheme scheme) {
    list.DropLookup();
    FScheme = scheme;
}

// The option bit, reserved byte, shareable flag and copy index are not compared, so fonts that
// differ only there share one index. GetHashCode must not use a field that is left out here, or
// equal records could hash apart.
bool TFontRecord::Equals(const TFontRecord& other) const {
    return FName == other.FName && FSize20 == other.FSize20 && TExcelColor::Equals(FColor, other.FColor) &&
           FStyle == other.FStyle && FUnderline == other.FUnderline && FFamily == other.FFamily &&
           FCharSet == other.FCharSet && FScheme == other.FScheme;
}

std::uint32_t TFontRecord::GetHashCode() const {
    return HashValues(std::u16string_view(FName), FSize20, FColor.GetHashCode(), static_cast<std::int32_t>(FStyle),
                      static_cast<std::int32_t>(FUnderline), static_cast<std::int32_t>(FFamily),
                      static_cast<std::int32_t>(FCharSet), static_cast<std::int32_t>(FScheme));
}

TBytes TFontRecord::GetBody(IValueWorkbook* workbook) {
    const TExcelString name = NameString(FName);
    TBytes body(FixedFontBody + static_cast<std::size_t>(name.TotalSize()));
    auto put = [&body](std::size_t offset, std::uint16_t v) { PutUInt16(body, offset, v); };
    put(0, static_cast<std::uint16_t>(FSize20));
    std::uint16_t options = FOptionBit0 ? 1 : 0;
    for (const TStyleOption& o : StyleOptions)
        if (FStyle & o.Style) options |= o.Bit;
    // Only a plain single underline sets this bit; the exact kind goes into byte 10, which is the
    // one the constructor reads.
    if (FUnderline == TDvrUnderline::Single) options |= 0x0004;
    put(2, options);
    put(4, static_cast<std::uint16_t>(
               TExcelColor::GetCachedPaletteIndex(FColor, workbook, TAutomaticColor::FontAutomatic, FColorCache)));
    put(6, (FStyle & TDvrFontStyle::Bold) ? 700 : 400);
    // Subscript wins when both style bits are set.
    put(8, (FStyle & TDvrFontStyle::Subscript) ? 2 : (FStyle & TDvrFontStyle::Superscript) ? 1 : 0);
    body[10] = UnderlineToByte(FUnderline);
    body[11] = FFamily;
    body[12] = FCharSet;
    body[13] = FReservedByte;
    name.CopyTo(body, FixedFontBody);
    return body;
}

// The clone takes over every member, so the identity of the source is reset: standard id,
// shareable again, and no copy index yet.
TRecordPtr TFontRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    TRecordPtr copy = ShallowClone();
    auto& font = static_cast<TFontRecord&>(*copy);
    font.FId = FontRecordId;
    font.FShareable = true;
    font.FCopyIndex = -1;
    return copy;
}

TRecordPtr TFontRecord::ShallowClone() const {
    return TRecordPtr(new TFontRecord(*this));
}

void TFontRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    const TDvrFont font = GetFont();
    stream.WriteByte(49);
    stream.WriteWord(font.Size20);
    stream.WriteWord((font.Style & TDvrFontStyle::Italic) ? 0x02 : 0);
    stream.WriteByte(saveData.Color(font.Color));
    stream.WriteByte(0);
    stream.WriteWord((font.Style & TDvrFontStyle::Bold) ? 700 : 400);
    stream.WriteWord(0);
    stream.WriteByte(font.Underline == TDvrUnderline::None ? 0 : 1);
    stream.WriteByte(font.Family);
    stream.WriteByte(font.CharSet);
    stream.WriteByte(0);
    // The length goes into one byte, so a name of 300 characters is cut to its first 255.
    const std::u16string name = font.Name.substr(0, 255);
    stream.WriteByte(static_cast<std::uint8_t>(name.size()));
    stream.WriteChars(name);
}

void TFontRecordList::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    for (const std::int32_t position : saveData.FontPositions())
        if (position >= 0 && position < Count()) GetItem(position)->SaveToPxl(stream, saveData);
}

void TFontRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    const TBytes body = GetBody(saveData.ValueWorkbook);
    stream.WriteHeader(static_cast<std::uint16_t>(FId), static_cast<std::uint16_t>(body.size()));
    stream.Write(body, static_cast<std::int32_t>(body.size()));
}

// Must agree with the length of GetBody's result, which is why both use the same fixed part and
// NameString.
std::int32_t TFontRecord::TotalSizeNoHeaders() {
    return static_cast<std::int32_t>(FixedFontBody) + NameString(FName).TotalSize();
}

// ---- TFontRecordList ----

std::int32_t TFontRecordList::ReadPosition(std::int32_t index) const {
    // Index 3 gives position 3, index 5 gives position 4, and index 4 gives 0. An empty list also
    // yields 0, so callers check Count() before using the result.
    const std::int32_t position = index == 4 ? 0 : index > 4 ? index - 1 : index;
    return position < 0 || position >= Count() ? 0 : position;
}

std::int32_t TFontRecordList::AddFont(const TDvrFont& font) {
    auto record = TFontRecord::CreateFromFont(font);
    if (!FFontIndex) {
        FFontIndex = std::make_unique<TLookup>();
        // From the last position down, so that the lowest of equal fonts wins.
        for (std::int32_t i = Count() - 1; i >= 0; --i) {
            // Assigning through an equal key changes the index but keeps the first key: with equal
            // fonts at positions 2 and 7, the key is the record at 7 and the value is index 2.
            TFontRecord* r = FList[static_cast<std::size_t>(i)].get();
            if (r->Shareable()) (*FFontIndex)[r] = PositionToIndex(i);
        }
    }
    if (const auto found = FFontIndex->find(record.get()); found != FFontIndex->end()) return found->second;
    return PositionToIndex(Add(std::move(record)));
}

TDvrFont TFontRecordList::GetFont(std::int32_t index) const {
    if (Count() == 0) return TDvrFont::InitDefault();
    return FList[static_cast<std::size_t>(ReadPosition(index))]->GetFont();
}

// The list keeps ownership. Colour and scheme of the returned record are to be changed through
// SetColorInList and SetSchemeInList, so that the lookup stays valid.
TFontRecord* TFontRecordList::GetFontRecord(std::int32_t index) const {
    if (Count() == 0) return nullptr;
    return FList[static_cast<std::size_t>(ReadPosition(index))].get();
}

// Does not go through ReadPosition, whose fallback to 0 would let a bad index overwrite the first
// font.
void TFontRecordList::SetFont(std::int32_t index, const TDvrFont& font) {
    if (index == 4) return;
    const std::int32_t position = index > 4 ? index - 1 : index;
    if (position < 0 || position >= Count()) return;
    SetItem(position, TFontRecord::CreateFromFontWithFlag(font, GetItem(position)->Shareable()));
}

// Equal fonts are not merged, so the order is kept: with four fonts here and two there, the
// other's second lands at position 4, index 5. The other list must not be this one, or the loop
// would never empty it.
void TFontRecordList::TakeFrom(TFontRecordList& other) {
    if (other.Count() == 0) return;
    std::unique_ptr<TFontRecord> first = other.Extract(0);
    if (Count() == 0)
        Add(std::move(first));
    else
        SetItem(0, std::move(first));
    while (other.Count() > 0)
        Add(other.Extract(0));
    // Its keys would point at records that this list now owns.
    other.DropLookup();
}

// Without a lookup there is nothing to update, as AddFont will read the whole list. Records that
// are not shareable never enter it, so AddFont never hands out their index.
void TFontRecordList::OnAdd(TFontRecord* record, std::int32_t position) {
    if (!FFontIndex || !record->Shareable()) return;
    const std::int32_t index = PositionToIndex(position);
    const auto found = FFontIndex->find(record);
    if (found == FFontIndex->end())
        FFontIndex->emplace(record, index);
    else if (found->second > index) {
        // The key points at the record it was made from; keep the map's key alive.
        FFontIndex->erase(found);
        FFontIndex->emplace(record, index);
    }
}

void TFontRecordList::OnDelete(TFontRecord* record, std::int32_t position) {
    // The lookup's keys are the records themselves and its indexes shift with
    // a removal: rebuild it on the next search.
    FFontIndex.reset();
}

} // namespace sorvelin::engine
