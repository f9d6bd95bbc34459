#pragma once
// A sheet's hyperlink as stored in xls files: the HLINK record (a cell range,
// the link's monikers and texts) and the HLINKTOOLTIP record of its screen
// tip. The same body, without the cell range, is what a shape's hyperlink
// property keeps.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/HyperLink.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/RangeValuesList.h"

namespace sorvelin::engine {

constexpr std::int32_t HLinkRecordId = 0x01B8;
constexpr std::int32_t ScreenTipRecordId = 0x0800;

class TScreenTipRecord : public TBaseRecord {
public:
    std::int32_t Id = ScreenTipRecordId;
    std::int32_t FirstRow = 0;
    std::int32_t LastRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
    std::u16string Text;

    // RangeCheck for a body shorter than its fixed fields.
    static std::unique_ptr<TScreenTipRecord> CreateScreenTipFromData(std::int32_t id,
                                                                     std::span<const std::uint8_t> body);
    static std::unique_ptr<TScreenTipRecord> CreateScreenTip(std::u16string text);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return Id; }
    // Nothing for an empty text; a text past 255 characters is cut.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;

private:
    std::u16string SavedText() const;
};

class THLinkRecord : public TExcelRange {
public:
    std::uint16_t RecordId = HLinkRecordId;
    // 0 URL, 1 local file, 2 UNC path, 3 place in this workbook.
    std::int32_t LinkType = 0;
    std::unique_ptr<TScreenTipRecord> ScreenTip;

    THLinkRecord() = default;
    THLinkRecord(const THLinkRecord& other);

    std::u16string_view Description() const { return Text(0); }
    std::u16string_view TargetFrame() const { return Text(1); }
    std::u16string_view Location() const { return Text(2); }
    std::u16string_view Address() const { return Text(3); }
    // The four texts are held together, in one block (none when all are empty): a sheet may
    // hold a million links.
    void SetTexts(std::u16string_view description, std::u16string_view targetFrame, std::u16string_view location,
                  std::u16string_view address);

    // Reads a whole body (range first); RangeCheck when it is shorter than its flags announce.
    static std::unique_ptr<THLinkRecord> CreateHLinkRecordFromData(std::int32_t id, std::span<const std::uint8_t> body);
    // range is 0-based.
    static std::unique_ptr<THLinkRecord> CreateForRange(const TXlsCellRange& range, const THyperLink& link);

    std::unique_ptr<TExcelRange> Clone() const override { return std::make_unique<THLinkRecord>(*this); }

    void GetHyperLink(THyperLink& link) const;
    THyperLink GetHyperLink() const {
        THyperLink link;
        GetHyperLink(link);
        return link;
    }
    void SetHyperLink(const THyperLink& link);
    TXlsCellRange GetCellRange() const { return TXlsCellRange::Create(FirstRow, FirstCol, LastRow, LastCol); }

    // The body from the class id on (no cell range); HyperlinkTypeInvalid for a link type outside 0..3.
    std::vector<std::uint8_t> GetBodyBytes() const;
    std::int32_t DataSize() const;
    std::int32_t TotalSize() const;
    std::int32_t TotalRangeSize(const TXlsCellRange& range) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const;
    // ArithmeticOverflow past the 32-bit range.
    void Offset(std::int32_t rowOffset, std::int32_t colOffset);
    std::int32_t CompareTo(const THLinkRecord& other) const;
    std::unique_ptr<THLinkRecord> CopyTo(const TSheetInfo* sheetInfo) const;

    bool IntersectsRange(const TXlsCellRange& range) const {
        return FirstRow <= range.Bottom && range.Top <= LastRow && FirstCol <= range.Right && range.Left <= LastCol;
    }
    bool InsideRange(const TXlsCellRange& range) const {
        return range.Top <= FirstRow && LastRow <= range.Bottom && range.Left <= FirstCol && LastCol <= range.Right;
    }

private:
    std::u16string_view Text(std::size_t index) const;

    // The lengths of the four texts (two code units each), then the texts one after another.
    std::unique_ptr<char16_t[]> FTexts;
};

} // namespace sorvelin::engine
