/*
 * Keeps two views of the same colours in step: the record bytes that go back to the file, and the
 * screen, L*a*b* and lookup-set caches derived from them. The constructors complete a short body
 * before the base class takes it and then fill the caches, so the accessors need to check only the
 * entry number. SetColor changes bytes, caches and version together. One shared default instance
 * is built and freed by explicit calls.
 */
#include "engine/formats/PaletteRecord.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StartupTable.h"

namespace sorvelin::engine {

namespace {

// BIFF colour indexes 8 to 63 of a workbook without a palette, as 0xRRGGBB.
constexpr std::uint32_t DefaultColors[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // 8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, // 16
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 32
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 40
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 48
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 56
};

// A two-byte count, then four bytes per entry: red, green, blue and a fourth written as zero.
// Entry i starts at 2 + 4 * i, so entry 2 begins at byte 10.
constexpr std::size_t PaletteBodySize = 2 + 4 * 56;

TBytes DefaultPaletteBytes() {
    TBytes bytes(PaletteBodySize);
    // The count is little-endian; its high byte and the fourth byte of each entry keep the zero
    // the buffer starts with.
    bytes[0] = 56;
    for (std::size_t i = 0; i < 56; ++i) {
        bytes[2 + 4 * i] = static_cast<std::uint8_t>(DefaultColors[i] >> 16);
        bytes[3 + 4 * i] = static_cast<std::uint8_t>(DefaultColors[i] >> 8);
        bytes[4 + 4 * i] = static_cast<std::uint8_t>(DefaultColors[i]);
    }
    return bytes;
}

// Entries missing from a short palette come from the default one.
TBytes Completed(TBytes data) {
    // The size is tested first, so the count is read only from a body long enough to hold it.
    if (data.size() >= PaletteBodySize && BytesToUInt16(data, 0) >= 56) return data;
    // With 10 colours stored the body has 42 bytes: the count becomes 56 and bytes 42 to 225 come
    // from the default. A body of 226 bytes with a lower count gets only its count changed.
    const auto count = UInt16ToBytes(56);
    CopyByteRange(count, 0, data, 0, count.size());
    if (data.size() < PaletteBodySize) {
        const TBytes defaults = DefaultPaletteBytes();
        const std::size_t given = data.size();
        data.resize(PaletteBodySize);
        std::copy(defaults.begin() + static_cast<std::ptrdiff_t>(given), defaults.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(given));
    }
    return data;
}

std::unique_ptr<const TPaletteRecord> BuildDefault() {
    return CreateDefaultPalette();
}

// constinit makes the holder ready before any dynamic initialisation; the palette itself is made
// later, through BuildDefault.
constinit TStartupTable<TPaletteRecord> SharedDefault(&BuildDefault);

} // namespace

TPaletteRecord::TPaletteRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, Completed(std::move(data))) {
    FillCaches();
}

TPaletteRecord::TPaletteRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, Completed(std::move(data))) {
    FillCaches();
}

// Needs the 226 bytes that Completed guarantees. The set may end up smaller than 56, as colours
// can repeat: the default has 0x0000FF at entries 4 and 31.
void TPaletteRecord::FillCaches() {
    FColorSet.clear();
    for (std::size_t i = 0; i < 56; ++i) {
        FColors[i] = TUIColor::FromRgb(Data[2 + 4 * i], Data[3 + 4 * i], Data[4 + 4 * i]);
        FLabColors[i] = ColorToLab(FColors[i]);
        FColorSet.insert(FColors[i].ToArgb());
    }
}

void TPaletteRecord::CheckEntry(std::int32_t entry) const {
    if (entry < 0 || entry > 55) Raise(TEngineError::PropertyIndexOutOfRange, {entry, u"Palette Color Index", 0, 55});
}

TUIColor TPaletteRecord::GetColor(std::int32_t entry) const {
    CheckEntry(entry);
    return FColors[static_cast<std::size_t>(entry)];
}

const TLabColor& TPaletteRecord::GetLabColor(std::int32_t entry) const {
    CheckEntry(entry);
    return FLabColors[static_cast<std::size_t>(entry)];
}

std::uint32_t TPaletteRecord::GetStoredColor(std::int32_t entry) const {
    CheckEntry(entry);
    return GetCardinal(2 + 4 * static_cast<std::size_t>(entry));
}

void TPaletteRecord::SetColor(std::int32_t entry, TUIColor color) {
    if (entry < 0 || entry > 55) Raise(TEngineError::TooManyRecordEntries, {entry, 55});
    const auto i = static_cast<std::size_t>(entry);
    Data[2 + 4 * i] = color.R();
    Data[3 + 4 * i] = color.G();
    Data[4 + 4 * i] = color.B();
    Data[5 + 4 * i] = 0;
    // Removed even when another entry holds the same colour, as the stored set always was.
    FColorSet.erase(FColors[i].ToArgb());
    FColors[i] = color;
    FLabColors[i] = ColorToLab(color);
    FColorSet.insert(color.ToArgb());
    // Adding as unsigned lets the version wrap after 2147483647, where signed overflow would be
    // undefined. Caches should therefore test for a different version, not a larger one.
    FVersion = static_cast<std::int32_t>(static_cast<std::uint32_t>(FVersion) + 1u);
}

bool TPaletteRecord::IsDefault() const {
    const TBytes defaults = DefaultPaletteBytes();
    // The count is skipped, but the fourth byte of an entry is compared as well as its colour.
    return std::equal(defaults.begin() + 2, defaults.end(), Data.begin() + 2);
}

std::unique_ptr<TPaletteRecord> TPaletteRecord::Clone() const {
    // The constructor rebuilds the caches from bytes that hold no alpha and starts the version at
    // 0, so both are copied over afterwards.
    auto copy = std::make_unique<TPaletteRecord>(Id, Data);
    copy->FColors = FColors;
    copy->FLabColors = FLabColors;
    copy->FColorSet = FColorSet;
    copy->FVersion = FVersion;
    return copy;
}

TRecordPtr TPaletteRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    return TRecordPtr(Clone().release());
}

TRecordPtr TPaletteRecord::ShallowClone() const {
    // Built from the bytes alone: the version restarts at 0 and an alpha given to SetColor is not
    // carried over.
    return TRecordPtr(std::make_unique<TPaletteRecord>(Id, Data).release());
}

TRecordPtr TClrtClientRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TClrtClientRecord>(Id, Data).release());
}

std::unique_ptr<TPaletteRecord> CreateDefaultPalette() {
    return std::make_unique<TPaletteRecord>(PaletteRecordId, DefaultPaletteBytes());
}

const TPaletteRecord& DefaultPalette() {
    return SharedDefault.Get();
}

void BuildDefaultPalette() {
    SharedDefault.Build();
}

void FreeDefaultPalette() {
    SharedDefault.Free();
}

} // namespace sorvelin::engine
