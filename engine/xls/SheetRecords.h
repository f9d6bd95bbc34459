#pragma once
// Sheet-substream records with fields of their own (the tab colour's SHEETEXT is
// the model's, both formats use it): the used range as read (DIMENSIONS), merged ranges (MERGECELLS), the
// background picture (BITMAP), and the placement keys of the AutoFilter and
// sort records that otherwise stay raw.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/Guid.h"
#include "engine/model/SheetExtRecord.h"

namespace sorvelin::engine {

class TMergedCellList;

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

// The ranges of a MERGECELLS record and its continuations into the list.
void LoadMergedCells(const TxBaseRecord& record, TMergedCellList& list);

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

// BITMAP: the sheet background as the record form holds it.
class TBgPicRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x00E9;
    // The body and the continuations joined, sized (32-bit size at offset 4) + 8.
    static std::unique_ptr<TBgPicRecord> CreateFromBody(const TxBaseRecord& record);
    // Picture bytes already in record form (header and a core-header bitmap).
    explicit TBgPicRecord(TBytes recordBytes) : FBytes(std::move(recordBytes)) {}

    const TBytes& Bytes() const { return FBytes; }
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override { return TRecordPtr(new TBgPicRecord(FBytes)); }
    std::int32_t GetId() const override { return RecordId; }
    // One BITMAP of at most 8220 bytes, then CONTINUE records of at most 8212.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override { return static_cast<std::int32_t>(FBytes.size()); }

private:
    TBytes FBytes;
};

} // namespace sorvelin::engine
