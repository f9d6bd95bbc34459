/*
 * Keeps a record as an id, a byte body and an owned chain of continue records, and copies,
 * measures and writes that chain as one unit. A full copy starts with ShallowClone, which makes an
 * object of the right class without the chain, and CopyBodyTo then adds the links. The chain is
 * walked in loops, so its length does not deepen the call stack.
 */
#include "engine/foundation/BaseRecord.h"

#include <limits>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Sizes are summed in 64 bits and narrowed only here, so a total above 2147483647 raises instead
// of wrapping.
std::int32_t CheckedSize(std::int64_t size) {
    if (size > std::numeric_limits<std::int32_t>::max()) throw EDevuRerException(TEngineError::ArithmeticOverflow);
    return static_cast<std::int32_t>(size);
}

} // namespace

// Takes the chain out of the caller's pointer, which is null afterwards.
TxBaseRecord::TxBaseRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : Id(id), Data(std::move(data)), Continue(std::move(continueRecord)) {}

TxBaseRecord::TxBaseRecord(std::int32_t id, TBytes data) : Id(id), Data(std::move(data)) {}

TxBaseRecord::~TxBaseRecord() {
    // Unlink iteratively: a long chain must not recurse once per link.
    std::unique_ptr<TContinueRecord> next = std::move(Continue);
    // Each link gives up its successor before it is freed, so its own destructor finds no chain
    // left.
    while (next)
        next = std::move(next->Continue);
}

// The target must be another record: its chain is dropped before this one's is read. The tail
// pointer keeps the links in order.
void TxBaseRecord::CopyBodyTo(TxBaseRecord& target, const TSheetInfo* sheetInfo) const {
    target.Id = Id;
    target.Data = Data;
    target.Continue.reset();
    TxBaseRecord* tail = &target;
    for (const TContinueRecord* link = Continue.get(); link; link = link->Continue.get()) {
        tail->Continue = std::make_unique<TContinueRecord>(link->Id, link->Data);
        tail = tail->Continue.get();
    }
}

TRecordPtr TxBaseRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    TRecordPtr copy = ShallowClone();
    CopyBodyTo(static_cast<TxBaseRecord&>(*copy), sheetInfo);
    return copy;
}

TRecordPtr TxBaseRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TxBaseRecord>(Id, Data).release());
}

TRecordPtr TContinueRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TContinueRecord>(Id, Data).release());
}

void TxBaseRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    for (TxBaseRecord* link = this; link; link = link->Continue.get())
        link->SaveDataToStream(stream, link->Data);
}

// Counts 4 header bytes per link: bodies of 10 and 6 bytes give 24, against 16 in
// TotalSizeNoHeaders.
std::int32_t TxBaseRecord::TotalSize() {
    std::int64_t total = 0;
    for (const TxBaseRecord* link = this; link; link = link->Continue.get())
        total += static_cast<std::int64_t>(link->Data.size()) + 4;
    return CheckedSize(total);
}

std::int32_t TxBaseRecord::TotalSizeNoHeaders() {
    std::int64_t total = 0;
    for (const TxBaseRecord* link = this; link; link = link->Continue.get())
        total += static_cast<std::int64_t>(link->Data.size());
    return CheckedSize(total);
}

void TxBaseRecord::SetWord(std::size_t offset, std::uint16_t value) {
    const auto bytes = UInt16ToBytes(value);
    CopyByteRange(bytes, 0, Data, offset, bytes.size());
}

void TxBaseRecord::SetCardinal(std::size_t offset, std::uint32_t value) {
    const auto bytes = UInt32ToBytes(value);
    CopyByteRange(bytes, 0, Data, offset, bytes.size());
}

// Accepts a link only while there is none; a longer chain is built by calling this on its last
// link.
void TxBaseRecord::AddContinue(std::unique_ptr<TContinueRecord> continueRecord) {
    if (Continue) Raise(TEngineError::InternalError);
    Continue = std::move(continueRecord);
}

void TxBaseRecord::SaveDataToStream(IDataStream& stream, std::span<const std::uint8_t> data) {
    // The header holds the size in 16 bits: 65535 bytes pass, 65536 raise before this link's
    // header is written.
    if (data.size() > 0xFFFF) Raise(TEngineError::RecordTooLong, {static_cast<std::int64_t>(data.size())});
    stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(data.size()));
    stream.Write(data, static_cast<std::int32_t>(data.size()));
}

} // namespace sorvelin::engine
