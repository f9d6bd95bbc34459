/*
 * Makes raw records, raises on any attempt to copy, size or save a read-only one, and picks single
 * values out of raw bodies. Those readers check the body length first and answer with 0 or the
 * caller's default instead of raising.
 */
#include "engine/xls/RawRecords.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

TRecordPtr TxChartBaseRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TxChartBaseRecord>(Id, Data).release());
}

std::unique_ptr<TxBaseRecord> CreateRawRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& chain, TBytes body) {
    if (id >= 0x1001) return std::make_unique<TxChartBaseRecord>(id, chain, std::move(body));
    return std::make_unique<TxBaseRecord>(id, chain, std::move(body));
}

TRecordPtr TNotStorableRecord::DoCopyTo(const TSheetInfo*) {
    RaiseCoreError(0);
}

TRecordPtr TNotStorableRecord::ShallowClone() const {
    RaiseCoreError(0);
}

void TNotStorableRecord::SaveToStream(IDataStream&, const TSaveData&, std::int32_t) {
    RaiseCoreError(0);
}

std::int32_t TNotStorableRecord::TotalSize() {
    RaiseCoreError(0);
}

std::int32_t TNotStorableRecord::TotalSizeNoHeaders() {
    RaiseCoreError(0);
}

bool IsQueryTableRecordId(std::int32_t id) {
    return id == 0x00CD || id == 0x00DC || id == 0x01AD || (id >= 0x0802 && id <= 0x0807) || id == 0x080A ||
           id == 0x0864 || id == 0x0895;
}

std::int32_t TCrtLayout12Record::GetLayoutKind() const {
    if (Data.size() < 26) return 0;
    // One nonzero mode word of the four is enough for 7. Otherwise bits 1 to 4 of word 16 decide,
    // as bit 0 is the inner-layout flag: 0x0005 gives 2.
    for (std::size_t offset : {18u, 20u, 22u, 24u})
        if (GetWord(offset) != 0) return 7;
    return (GetWord(16) >> 1) & 0x0F;
}

std::int32_t TCrtMlFrtRecord::GetPointStyle(std::int32_t defaultStyle) const {
    if (Data.size() != 30 || GetWord(18) != 19 || GetWord(22) != 34) return defaultStyle;
    static constexpr std::int32_t Styles[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
    // Codes 35 to 44 index the table, so 36 gives Styles[1], which is 2. Any other code keeps the
    // default.
    const std::int32_t code = GetWord(24);
    return code >= 35 && code <= 44 ? Styles[code - 35] : defaultStyle;
}

std::int32_t ReadDefColWidth(const TBytes& body) {
    return body.size() >= 2 ? body[0] | (body[1] << 8) : 0;
}

} // namespace sorvelin::engine
