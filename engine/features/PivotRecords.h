#pragma once
// The pivot-table records of xls files. The engine neither builds nor refreshes pivot
// tables: each record keeps its id, body and continuation and is written back as read;
// the class says what the record is, so a chart or sheet holding one knows it by its type.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

namespace TPivotRecordId {
constexpr std::int32_t SxView = 0x00B0;
constexpr std::int32_t SxViewLink = 0x0858;
constexpr std::int32_t PivotChartBits = 0x0859;
constexpr std::int32_t SBaseRef = 0x1048;
} // namespace TPivotRecordId

class TPivotTableRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

// SXVIEW: opens a pivot view on a sheet.
class TSxViewRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// The records of a pivot view that describe its fields, items and formats.
class TPivotSheetRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// The records that describe a pivot cache and its source.
class TPivotCacheRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// SXVIEWLINK: the pivot table a pivot chart shows.
class TSxViewLinkRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// PIVOTCHARTBITS: the options of a pivot chart.
class TPivotChartBitsRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// SBASEREF: the cache source of a pivot chart.
class TChartSBaseRefRecord : public TPivotTableRecord {
public:
    using TPivotTableRecord::TPivotTableRecord;
    TRecordPtr ShallowClone() const override;
};

// The record of its pivot class for a pivot record id; null for any other id (the chain
// and body are then left where they are).
std::unique_ptr<TxBaseRecord> CreatePivotRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes& body);

} // namespace sorvelin::engine
