/*
 * Cuts printer settings into a head record and a chain of continue records: 20000 bytes give
 * bodies of 8224, 8224 and 3552.
 */
#include "engine/formulas/PlsRecord.h"

#include <algorithm>

#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

TRecordPtr TPlsRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TPlsRecord>(Id, Data).release());
}

void ReadPlsChunk(TStream& stream, TBytes& chunk) {
    // Clamping at 0 keeps a position past the end from turning into a huge unsigned size.
    const std::int64_t left = std::max<std::int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    chunk = TBytes(static_cast<std::size_t>(std::min<std::int64_t>(left, PlsChunkSize)));
    stream.ReadBuffer(chunk.data(), chunk.size());
}

std::unique_ptr<TPlsRecord> CreatePlsRecord(std::span<const std::uint8_t> data) {
    TMemoryStream stream(TBytes(data.begin(), data.end()));
    TBytes chunk;
    ReadPlsChunk(stream, chunk);
    std::unique_ptr<TContinueRecord> none;
    auto pls = std::make_unique<TPlsRecord>(PlsRecordId, none, std::move(chunk));
    TxBaseRecord* last = pls.get();
    while (stream.GetPosition() < stream.GetSize()) {
        ReadPlsChunk(stream, chunk);
        last->AddContinue(std::make_unique<TContinueRecord>(PlsContinueRecordId, std::move(chunk)));
        // Moving on to the new record makes the next chunk hang from the tail, keeping the bytes
        // in order.
        last = last->Continue.get();
    }
    return pls;
}

} // namespace sorvelin::engine
