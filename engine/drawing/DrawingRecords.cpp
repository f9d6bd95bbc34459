/*
 * Builds the record object for a BIFF record id, passing the body and the CONTINUE chain on to
 * whichever class fits.
 */
#include "engine/drawing/DrawingRecords.h"

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

std::unique_ptr<TxBaseRecord> CreateDrawingDataRecord(std::int32_t id, bool inSheet,
                                                      std::unique_ptr<TContinueRecord>& continueRecord, TBytes data) {
    switch (id) {
    case MsoDrawingGroupRecordId:
        return std::make_unique<TDrawingGroupRecord>(id, continueRecord, std::move(data));
    case MsoDrawingRecordId:
        return std::make_unique<TDrawingRecord>(id, continueRecord, std::move(data));
    case HFPictureRecordId:
        // Header pictures use one id in both places, so only inSheet can tell them apart.
        if (inSheet) return std::make_unique<THeaderImageRecord>(id, continueRecord, std::move(data));
        return std::make_unique<THeaderImageGroupRecord>(id, continueRecord, std::move(data));
    default:
        // Any other id becomes a plain base record, not null or an error.
        return std::make_unique<TxBaseRecord>(id, continueRecord, std::move(data));
    }
}

} // namespace sorvelin::engine
