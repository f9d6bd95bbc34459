#pragma once
// The workbook's font table. Cell formats and rich-text runs name a font by
// its BIFF index, in which index 4 does not exist: the fifth font has index 5.
// Equal fonts are shared through a lookup built on first use.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/foundation/ColorIndexCache.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/OwnedRecordList.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

class TEncoding;

constexpr std::int32_t FontRecordId = 0x0031;

class TFontRecord : public TBaseRecord {
public:
    // From a FONT body; the name is a BIFF8 short string, or with an encoding a
    // byte count and bytes in that code page. Too short a body raises RangeCheck.
    TFontRecord(std::int32_t id, const TEncoding* encoding, std::span<const std::uint8_t> data);
    explicit TFontRecord(const TDvrFont& font, bool shareable = true);
    static std::unique_ptr<TFontRecord> CreateFromFont(const TDvrFont& font) {
        return std::make_unique<TFontRecord>(font, true);
    }
    static std::unique_ptr<TFontRecord> CreateFromFontWithFlag(const TDvrFont& font, bool shareable) {
        return std::make_unique<TFontRecord>(font, shareable);
    }

    TDvrFont GetFont() const;
    bool Shareable() const { return FShareable; }
    std::int32_t CopyIndex() const { return FCopyIndex; }
    void SetCopyIndex(std::int32_t value) { FCopyIndex = value; }
    const TExcelColor& Color() const { return FColor; }
    TFontScheme Scheme() const { return FScheme; }
    TColorIndexCache& ColorCache() { return FColorCache; }

    // Change a record that lies in the list: the list's lookup is dropped first.
    void SetColorInList(class TFontRecordList& list, const TExcelColor& color);
    void SetSchemeInList(class TFontRecordList& list, TFontScheme scheme);

    // Name (exact), size, colour, style, underline, family, character set, scheme.
    bool Equals(const TFontRecord& other) const;
    std::uint32_t GetHashCode() const;

    // The body as written for a workbook (its palette picks the colour index).
    // A name longer than 255 characters raises InvalidString.
    TBytes GetBody(IValueWorkbook* workbook);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return FontRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override;
    // Pocket Excel keeps the size, italic, a palette colour, bold, one underline, family and character set.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

private:
    TFontRecord() = default;

    std::int32_t FId = FontRecordId;
    std::u16string FName;
    std::int32_t FSize20 = 0;
    TExcelColor FColor;
    TDvrFontStyles FStyle = 0;
    TDvrUnderline FUnderline = TDvrUnderline::None;
    std::uint8_t FFamily = 0;
    std::uint8_t FCharSet = 0;
    TFontScheme FScheme = TFontScheme::None;
    bool FOptionBit0 = false;
    std::uint8_t FReservedByte = 0;
    bool FShareable = true;
    std::int32_t FCopyIndex = -1;
    TColorIndexCache FColorCache;
};

struct TFontRecordEqualityComparer {
    bool operator()(const TFontRecord* a, const TFontRecord* b) const { return a->Equals(*b); }
    std::size_t operator()(const TFontRecord* a) const { return a->GetHashCode(); }
};

class TFontRecordList : public TOwnedRecordList<TFontRecord> {
public:
    // The fonts the file's cell formats use, in the file's order.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;
    // position -> BIFF index and back.
    static std::int32_t PositionToIndex(std::int32_t position) { return position < 4 ? position : position + 1; }

    // Appends and returns the BIFF index of the new record.
    std::int32_t AddRecord(std::unique_ptr<TFontRecord> record) { return PositionToIndex(Add(std::move(record))); }
    // The BIFF index of an equal shareable font, appending one when there is none.
    std::int32_t AddFont(const TDvrFont& font);
    // Index 4, a bad index or an empty list read the first font (or the default font).
    TDvrFont GetFont(std::int32_t index) const;
    // Null for an empty list.
    TFontRecord* GetFontRecord(std::int32_t index) const;
    // List position of an index as read: 0 for 4 and bad indexes.
    std::int32_t ReadPosition(std::int32_t index) const;
    // Replaces a font keeping its shareable flag; 4 and bad indexes are ignored.
    void SetFont(std::int32_t index, const TDvrFont& font);
    // Moves another list's records in: its first replaces this first, the rest are appended.
    void TakeFrom(TFontRecordList& other);
    void DropLookup() { FFontIndex.reset(); }

protected:
    void OnAdd(TFontRecord* record, std::int32_t position) override;
    void OnDelete(TFontRecord* record, std::int32_t position) override;

private:
    using TLookup =
        std::unordered_map<const TFontRecord*, std::int32_t, TFontRecordEqualityComparer, TFontRecordEqualityComparer>;
    std::unique_ptr<TLookup> FFontIndex;
};

} // namespace sorvelin::engine
