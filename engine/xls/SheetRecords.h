#pragma once
// Sheet-substream records with fields of their own: the tab colour (SHEETEXT),
// the used range as read (DIMENSIONS), and the placement keys of the
// AutoFilter and sort records that otherwise stay raw.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/Guid.h"

namespace sorvelin::engine {

class TSheetExtRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0862;
    // Adapter message 4 for a body too short for the index.
    static std::unique_ptr<TSheetExtRecord> CreateFromBody(const TBytes& body);
    static std::unique_ptr<TSheetExtRecord> CreateWithColor(const TExcelColor& color);

    TExcelColor GetColor() const { return FColor; }
    void SetColor(const TExcelColor& color) { FColor = color; }
    std::uint8_t CondFmtCalc = 1;
    std::uint8_t NotPublished = 0;

    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return RecordId; }
    // Always the 40-byte form; a colour of no known type raises adapter message 4.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 44; }
    std::int32_t TotalSizeNoHeaders() override { return 40; }

private:
    TExcelColor FColor;
};

class TDimensionsRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0200;
    using TxBaseRecord::TxBaseRecord;
    std::int32_t GetFirstRow() const { return DataSize() >= 4 ? static_cast<std::int32_t>(GetCardinal(0)) : 0; }
    std::int32_t GetLastRow() const { return DataSize() >= 8 ? static_cast<std::int32_t>(GetCardinal(4)) : 0; }
    std::int32_t GetFirstCol() const { return DataSize() >= 10 ? GetWord(8) : 0; }
    std::int32_t GetLastCol() const { return DataSize() >= 12 ? GetWord(10) : 0; }
    // The cell store writes its own DIMENSIONS.
    void SaveToStream(IDataStream&, const TSaveData&, std::int32_t) override {}
    std::int32_t TotalSize() override { return 0; }
};

class TAutoFilter12Record : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x087E;
    using TxBaseRecord::TxBaseRecord;
    bool IsViewFilter() const { return DataSize() >= 60 && GetCardinal(40) == 0xFFFFFFFF; }
    TGuid GetViewGuid() const;
};

class TSortDataRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0895;
    using TxBaseRecord::TxBaseRecord;
    // Bits 3-5 of the word at offset 12: 0 sheet sort, 1 AutoFilter, 2 table.
    std::int32_t GetSortKind() const { return DataSize() >= 14 ? (GetWord(12) >> 3) & 7 : 0; }
};

} // namespace sorvelin::engine
