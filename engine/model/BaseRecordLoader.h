#pragma once
// How the sections of the model read a binary workbook stream: one record at a
// time, with one look-ahead header that tells what comes next. Each file
// format's loader fills in the reading operations.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/RecordHeader.h"

namespace sorvelin::engine {

class TBOFRecord;

// Row, column and XF of the cell record just read.
class TRCX : public TDevuRerObject {
public:
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::int32_t XF = 0;
};

class TBaseRecordLoader : public TDevuRerObject {
public:
    // Header of the record about to be read; its body has not been read yet.
    TRecordHeader RecordHeader;

    virtual bool IsBiff8() const = 0;
    // Reads the current record into the list as a raw record, continuations as
    // records of their own; EOF lowers and BOF raises the nesting counter.
    virtual void ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) = 0;
    // Moves past the current body; the caller reads the next header.
    virtual void SkipRecord() = 0;
    virtual void ReadHeader() = 0;
    virtual bool HasWorkbookGlobals() const { return true; }
    // The current record with its continuations, unread as to its kind.
    virtual std::unique_ptr<TxBaseRecord> LoadRawRecord() = 0;
    // The current record as a BOF, or null (the record is dropped) when it is none.
    virtual std::unique_ptr<TBOFRecord> LoadBOF() = 0;
    // True when fewer than 4 bytes are left.
    virtual bool Eof() = 0;
    virtual void AfterGlobalsLoaded() {}
    virtual void AfterLoad() {}
};

} // namespace sorvelin::engine
