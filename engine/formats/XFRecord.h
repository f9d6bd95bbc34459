#pragma once
// One cell format as the workbook stores it: indexes into the font, number
// format, border and fill tables plus the small alignment and protection
// values and the link to a parent style. It converts both ways between this
// shared form and the full TDvrFormat, reads the BIFF8 and BIFF5 XF bodies and
// writes the BIFF8 one. The XF lists compare and hash records by value.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ColorIndexCache.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FutureStorage.h"

namespace sorvelin::engine {

class TBiff8XFMap;
class TBorderList;
class TEncoding;
class TFontRecordList;
class TFormatRecordList;
class TPatternList;
class TStyleRecordList;
class TUsedColorDictionary;
class TWorkbookStyles;
class TXFExtRecord;

constexpr std::int32_t XFRecordId = 0x00E0;
constexpr std::int32_t XFBodySize = 20;
// The parent field of a style XF.
constexpr std::int32_t StyleXFParent = 4095;

struct TDvrCellAlignment {
    std::int32_t HAlignment = 0;
    std::int32_t VAlignment = 0;
    std::uint8_t Rotation = 0;
    bool WrapText = false;
    std::uint8_t Indent = 0;
    bool JustifyLast = false;
    bool ShrinkToFit = false;
    std::uint8_t ReadingOrder = 0;
    // Used by differential formats only.
    std::int32_t RelativeIndent = 0;

    void Clear() { *this = TDvrCellAlignment(); }
    friend bool operator==(const TDvrCellAlignment&, const TDvrCellAlignment&) = default;
    std::uint32_t GetHashCode() const;
};

struct TDvrProtection {
    bool Locked = false;
    bool Hidden = false;

    static TDvrProtection Empty() { return TDvrProtection(); }
    void Clear() { *this = TDvrProtection(); }
    friend bool operator==(const TDvrProtection&, const TDvrProtection&) = default;
    std::uint32_t GetHashCode() const;
};

using TXFBody = std::array<std::uint8_t, XFBodySize>;

// Fill colours written for the plain automatic colour: under solid and
// gradient fills the foreground is 65 and the background 64, under every
// other pattern the reverse.
TAutomaticColor PatternForegroundAutomatic(TDvrPatternStyle pattern);
TAutomaticColor PatternBackgroundAutomatic(TDvrPatternStyle pattern);

class TXFRecord : public TBaseRecord {
public:
    // A body shorter than 20 bytes (16 for BIFF5) raises the file-invalid error. With a
    // map, a cell XF's parent is translated to its style-XF position.
    static std::unique_ptr<TXFRecord> CreateFromBiff8(std::int32_t id, const TBiff8XFMap* map, TPatternList& patterns,
                                                      TBorderList& borders, std::span<const std::uint8_t> data);
    static std::unique_ptr<TXFRecord> CreateFromBiff5(std::int32_t id, const TEncoding* encoding,
                                                      const TBiff8XFMap* map, TPatternList& patterns,
                                                      TBorderList& borders, std::span<const std::uint8_t> data);
    // Registers the font, number format, borders and fill in the workbook's
    // tables. With firstXF the font becomes font 0 of the table.
    static std::unique_ptr<TXFRecord> Create(const TDvrFormat& format, bool createMissingParent,
                                             TWorkbookStyles& globals, bool firstXF);
    // From indexes a loader resolved already.
    static std::unique_ptr<TXFRecord> CreateFromValues(std::int32_t font, const TLinkedStyle& links, bool pivotButton,
                                                       std::uint8_t indent, std::uint8_t readingOrder,
                                                       std::uint8_t rotation, bool lotusPrefix, bool shrinkToFit,
                                                       bool wrapText, bool hidden, bool locked, std::int32_t vAlignment,
                                                       std::int32_t hAlignment, std::int32_t parent, bool isStyle,
                                                       std::int32_t borders, std::int32_t fill, std::int32_t format);
    TXFRecord(const TXFRecord& source);
    TXFRecord& operator=(const TXFRecord&) = delete;

    void GetFormat(const TStyleRecordList& styles, const TFontRecordList& fonts, TDvrFormat& format,
                   const TPatternList& patterns, const TBorderList& borders, const TFormatRecordList& formats) const;
    TDvrFormat GetFormat(const TWorkbookStyles& globals) const;
    std::int32_t GetFontPosition(const TFontRecordList& fonts) const;
    void ApplyLinkedFrom(const TXFRecord& styleXF);
    void RemapLists(const TBorderList& fromBorders, TBorderList& toBorders, TPatternList& toFills,
                    const TPatternList& fromFills);
    // The new style-XF position of a built-in style made for this name, or 0.
    static std::int32_t AddBuiltInParentStyle(const std::u16string& styleName, TWorkbookStyles& globals);
    bool WrapsText() const;
    bool AlignsAs(THDvrAlignment alignment) const;

    // ---- members ----
    std::int32_t FontIndex() const { return FFontIdx; }
    void SetFontIndex(std::int32_t value) { FFontIdx = value; }
    std::int32_t FormatIndex() const { return FFormatIdx; }
    void SetFormatIndex(std::int32_t value) { FFormatIdx = value; }
    std::int32_t BordersIndex() const { return FBordersIdx; }
    std::int32_t FillIndex() const { return FFillIdx; }
    void SetBordersIndex(std::int32_t value) { FBordersIdx = value; }
    void SetFillIndex(std::int32_t value) { FFillIdx = value; }
    bool IsStyle() const { return FIsStyle; }
    std::int32_t Parent() const { return FParent; }
    void SetParent(std::int32_t value) { FParent = value; }
    const TLinkedStyle& Links() const { return FLinks; }
    void SetLinks(const TLinkedStyle& value) { FLinks = value; }
    bool PivotButton() const { return FPivotButton; }
    bool LotusPrefix() const { return FLotusPrefix; }
    std::uint8_t ReservedBit() const { return FReservedBit; }
    const TDvrCellAlignment& Alignment() const { return FAlignment; }
    TDvrCellAlignment& Alignment() { return FAlignment; }
    const TDvrProtection& Protection() const { return FProtection; }
    TDvrProtection& Protection() { return FProtection; }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
        AddToFutureStorage(FFutureStorage, std::move(record));
    }
    // Children kept from a file, written back after the modelled ones; may be null.
    const TFutureStorage* KeptChildren() const { return FFutureStorage.get(); }
    // Whoever changes a record that lies in a list clears it first.
    void ClearHashCache() { FHashCache = 0; }

    // ---- writing ----
    // The BIFF8 body; styleMap gives the file XF index of each style XF.
    TXFBody WriteBiff8Body(const TSaveData& saveData, const TWorkbookStyles& globals,
                           const std::vector<std::int32_t>* styleMap);
    // Header and body, and the body into the running checksum.
    void SaveWithMap(IDataStream& stream, const TSaveData& saveData, const TWorkbookStyles& globals, std::uint32_t& crc,
                     const std::vector<std::int32_t>* styleMap);

    // ---- extensions ----
    // Whether the format holds what only an XFEXT record can carry.
    bool NeedsExt(const TWorkbookStyles& globals) const;
    // Body size of the XFEXT record, 0 when there is nothing to write.
    std::int32_t ExtSize(const TWorkbookStyles& globals) const;
    void WriteExt(std::int32_t xfIndex, IDataStream& stream, const TSaveData& saveData,
                  const TWorkbookStyles& globals) const;
    // Applies the properties of an XFEXT record read for this XF. A property
    // running past the body raises FileInvalid.
    void ApplyExt(const TXFExtRecord& ext, TWorkbookStyles& globals);

    // ---- used colours ----
    void CollectUsedColors(std::vector<bool>& usedEntries, const TFontRecordList& fonts, IValueWorkbook* workbook,
                           TUsedColorDictionary* colors, const TPatternList& fills, const TBorderList& borders) const;

    bool Equals(const TXFRecord& other) const;
    std::uint32_t GetHashCode() const;

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return FId; }
    // XF records are written only by their list: InternalError.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return XFBodySize + 4; }
    std::int32_t TotalSizeNoHeaders() override { return XFBodySize; }
    // Pocket Excel draws every border as a thin line of its colour and fills only solidly.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

private:
    TXFRecord() = default;
    void Init(std::int32_t id);

    std::int32_t FId = XFRecordId;
    std::int32_t FFontIdx = 0;
    std::int32_t FBordersIdx = 0;
    std::int32_t FFillIdx = 0;
    std::int32_t FFormatIdx = 0;
    bool FLotusPrefix = false;
    std::uint8_t FReservedBit = 0;
    bool FPivotButton = false;
    TLinkedStyle FLinks;
    bool FIsStyle = false;
    std::int32_t FParent = 0;
    mutable std::uint32_t FHashCache = 0;
    TColorIndexCache FFillForeCache, FFillBackCache, FLeftCache, FTopCache, FRightCache, FBottomCache, FDiagonalCache;
    TDvrCellAlignment FAlignment;
    TDvrProtection FProtection;
    std::unique_ptr<TFutureStorage> FFutureStorage;
};

// The locked style XF written where an outline style is missing.
extern const TXFBody FillerStyleXFBody;
void WriteFillerStyleXF(IDataStream& stream, std::uint32_t& crc);

} // namespace sorvelin::engine
