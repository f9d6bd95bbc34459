#pragma once
// A section of an xls workbook stream: the globals or one sheet, from its BOF
// record to its EOF record. Every section loads itself from the record loader,
// writes itself, and tells its exact size before it is written.
#include <cstdint>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TBaseRecordLoader;
class TPxlSaveData;
class TPxlStream;

class TBaseSection : public TDevuRerObject {
public:
    TBaseRecord* GetBOF() const { return FBOF.get(); }
    TBaseRecord* GetEOF() const { return FEOF.get(); }
    // The record held before is freed.
    void SetBOF(TRecordPtr record) { FBOF = std::move(record); }
    void SetEOF(TRecordPtr record) { FEOF = std::move(record); }

    // BOF and EOF with their headers; SectionNotLoaded when either is missing.
    // Derived sections add their own records.
    virtual std::int64_t TotalSize();
    virtual std::int64_t TotalRangeSize(const TXlsCellRange& range);
    // bof, when given, becomes the section's BOF once its records are read.
    virtual void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) = 0;
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) = 0;
    virtual void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) = 0;
    // Sections without a Pocket Excel form write nothing.
    virtual void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {}

protected:
    TRecordPtr FBOF;
    TRecordPtr FEOF;
};

} // namespace sorvelin::engine
