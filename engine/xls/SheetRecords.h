#pragma once
// Sheet-substream records with fields of their own (the tab colour's SHEETEXT is
// the model's, both formats use it): the used range as read (DIMENSIONS), and the
// placement keys of the AutoFilter and sort records that otherwise stay raw.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/Guid.h"
#include "engine/model/SheetExtRecord.h"

namespace sorvelin::engine {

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
