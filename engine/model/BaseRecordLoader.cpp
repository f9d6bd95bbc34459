/*
 * Default placement of records while a sheet or the globals are read. The model is offered each
 * record first, and what it declines is kept in a list so that it is not lost. Both loading
 * methods return true once the EOF that closes their section is stored, which tells the caller to
 * stop.
 */
#include "engine/model/BaseRecordLoader.h"

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

void TBaseRecordLoader::SeekToSheet(std::uint32_t) {
    Raise(TEngineError::AdapterInternalError);
}

bool TBaseRecordLoader::LoadSheetRecord(TSheet& sheet, TRCX&) {
    // Copied first, because LoadRawRecord moves RecordHeader on to the next record.
    const std::uint16_t id = RecordHeader.Id;
    // Tested before the EOF check, so the EOF of a nested substream does not end the sheet.
    if (FNestedDepth > 0 || id == TBOFRecord::RecordId) {
        std::vector<TRecordPtr> records;
        ReadRawRecordInto(records, FNestedDepth);
        for (TRecordPtr& r : records)
            sheet.UnknownRecords().Add(TMiscRecordList::TItemPtr(r.release()));
        if (FNestedDepth < 0) FNestedDepth = 0;
        return false;
    }
    std::unique_ptr<TxBaseRecord> record = LoadRawRecord();
    if (id == TEOFRecord::RecordId) {
        sheet.SetEOF(TRecordPtr(record.release()));
        return true;
    }
    if (!sheet.LoadRecord(record)) sheet.UnknownRecords().Add(TMiscRecordList::TItemPtr(record.release()));
    return false;
}

bool TBaseRecordLoader::LoadGlobalsRecord(TWorkbookGlobals& globals, TWorkbookLoader&) {
    const std::uint16_t id = RecordHeader.Id;
    std::unique_ptr<TxBaseRecord> record = LoadRawRecord();
    if (id == TEOFRecord::RecordId) {
        globals.SetEOF(TRecordPtr(record.release()));
        return true;
    }
    // Asked before LoadRecord, so the record is filed by the state in which it was met.
    const bool inInterface = globals.InInterfaceBlock();
    if (!globals.LoadRecord(record)) {
        TMiscRecordList& list = inInterface ? globals.InterfaceRecords() : globals.OtherRecords();
        list.Add(TMiscRecordList::TItemPtr(record.release()));
    }
    return false;
}

std::unique_ptr<TSheet> TBaseRecordLoader::CreateChartSheet(TWorkbookGlobals*) {
    return nullptr;
}

std::unique_ptr<TSheet> TBaseRecordLoader::LoadEmbeddedChart(TWorkbookGlobals*) {
    return nullptr;
}

} // namespace sorvelin::engine
