/*
 * Keeps the workbook window as a raw 18-byte body that its setters patch in place, and scroll
 * synchronisation as a row and column checked only on saving.
 */
#include "engine/xls/WindowRecords.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::unique_ptr<TXlsWindow1Record> TXlsWindow1Record::CreateDefault() {
    auto record = std::make_unique<TXlsWindow1Record>(RecordId, TBytes(18, 0));
    record->SetWidth(20985);
    record->SetHeight(12615);
    record->SetOptions(0x38);
    record->SetAt(14, 1);
    record->SetTabRatio(600);
    return record;
}

void TXlsWindow1Record::SetAt(std::size_t offset, std::int32_t value) {
    // A shorter body grows to 18 bytes first, so offsets up to 16 stay in range.
    if (Data.size() < 18) Data.resize(18);
    SetWord(offset, static_cast<std::uint16_t>(value));
}

void TXlsWindow1Record::SetActiveSheet(std::int32_t sheet) {
    SetAt(10, sheet);
    SetAt(12, 0);
    SetAt(14, 1);
}

TRecordPtr TXlsWindow1Record::ShallowClone() const {
    return TRecordPtr(std::make_unique<TXlsWindow1Record>(Id, Data).release());
}

void TXlsWindow1Record::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    if (saveData.Repeatable && (saveData.RepeatableOptions & 4) != 0) return;
    // The limits are applied to a copy, so saving leaves the record's own bytes as they were.
    TBytes body = Data;
    body.resize(18, 0);
    auto put = [&](std::size_t at, std::int32_t v) {
        body[at] = static_cast<std::uint8_t>(v);
        body[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(4, GetWidth());
    put(6, GetHeight());
    body[9] = 0;
    stream.WriteHeader(RecordId, 18);
    stream.Write(body, 18);
}

std::unique_ptr<TSyncRecord> TSyncRecord::CreateFromBody(const TBytes& body) {
    if (body.size() < 4) RaiseFileInvalid();
    // Both words are little-endian: bytes 2C 01 give row 300.
    return std::make_unique<TSyncRecord>(body[0] | (body[1] << 8), body[2] | (body[3] << 8));
}

void TSyncRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    // Both checks come before the header, so a row or column out of range leaves no partial record
    // in the stream.
    CheckXlsRow(Row);
    CheckXlsCol(Col);
    stream.WriteHeader(RecordId, 4);
    stream.WriteRow(Row);
    stream.WriteCol(Col);
}

} // namespace sorvelin::engine
