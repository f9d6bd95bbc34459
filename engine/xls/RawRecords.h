#pragma once
// Records kept as read for writing back: the generic raw record of an id the
// loader does not know, the base of records that exist only while reading, and
// the few accessors some raw records offer.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

// A chart record (ids from 0x1001) kept as read.
class TxChartBaseRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

// A raw record of an unknown id: a chart record from 0x1001 on, else a plain one.
std::unique_ptr<TxBaseRecord> CreateRawRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes body);

// Exists only while reading: copying, saving or sizing it is an internal error.
class TNotStorableRecord : public TBaseRecord {
public:
    TRecordPtr DoCopyTo(const TSheetInfo*) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return -1; }
    void SaveToStream(IDataStream&, const TSaveData&, std::int32_t) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;
};

// The records a query table is made of.
bool IsQueryTableRecordId(std::int32_t id);

// CRTLAYOUT12 and CRTLAYOUT12A.
class TCrtLayout12Record : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    static bool IsLayoutRecord(std::int32_t id) { return id == 0x089D || id == 0x08A7; }
    // 7 (manual) when any of the position and size modes is set, else the automatic layout type.
    std::int32_t GetLayoutKind() const;
    // CRTLAYOUT12A: the layout is of the plot area's inside.
    bool IsInnerLayout() const { return Data.size() > 16 && (Data[16] & 1) != 0; }
};

class TCrtMlFrtRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    // The point-symbol style of a series this record describes, else the default.
    std::int32_t GetPointStyle(std::int32_t defaultStyle) const;
    std::int32_t GetWord12() const { return Data.size() >= 14 ? GetWord(12) : 0; }
    std::int32_t GetWord18() const { return Data.size() >= 20 ? GetWord(18) : 0; }
};

// The width of a DEFCOLWIDTH body, 0 when too short.
std::int32_t ReadDefColWidth(const TBytes& body);

} // namespace sorvelin::engine
