#pragma once
// The BIFF records that carry Office Art data: MSODRAWINGGROUP in the
// workbook globals, MSODRAWING in a sheet, and HFPicture (the header and
// footer pictures) in both. Each keeps its body and CONTINUE chain for the
// escher reader; the classes tell the records apart and add nothing else.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TXlsEscherRecord : public TxBaseRecord {
public:
    TXlsEscherRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
        : TxBaseRecord(id, continueRecord, std::move(data)) {}
};

class TBaseDrawingGroupRecord : public TXlsEscherRecord {
public:
    using TXlsEscherRecord::TXlsEscherRecord;
};

class TBaseDrawingRecord : public TXlsEscherRecord {
public:
    using TXlsEscherRecord::TXlsEscherRecord;
};

class TDrawingGroupRecord : public TBaseDrawingGroupRecord {
public:
    using TBaseDrawingGroupRecord::TBaseDrawingGroupRecord;
};

class TDrawingRecord : public TBaseDrawingRecord {
public:
    using TBaseDrawingRecord::TBaseDrawingRecord;
};

class THeaderImageGroupRecord : public TBaseDrawingGroupRecord {
public:
    using TBaseDrawingGroupRecord::TBaseDrawingGroupRecord;
};

class THeaderImageRecord : public TBaseDrawingRecord {
public:
    using TBaseDrawingRecord::TBaseDrawingRecord;
};

// The class for a drawing record read in the globals (inSheet false) or in a sheet.
std::unique_ptr<TxBaseRecord> CreateDrawingDataRecord(std::int32_t id, bool inSheet,
                                                      std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);

} // namespace sorvelin::engine
