#pragma once
// The printer-driver settings of a sheet's page setup in BIFF8 form: a PLS
// record with the bytes in 8224-byte chunks over a CONTINUE chain. xlsx files
// keep the same bytes as a printer-settings part, which becomes this record.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TStream;

constexpr std::int32_t PlsRecordId = 0x004D;
constexpr std::int32_t PlsContinueRecordId = 0x003C;
// The largest BIFF8 record body.
constexpr std::int32_t PlsChunkSize = 8224;

class TPlsRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

// Joining the bodies of the record and its chain gives the data back. At least one byte.
std::unique_ptr<TPlsRecord> CreatePlsRecord(std::span<const std::uint8_t> data);
// The next min(size - position, 8224) bytes of the stream.
void ReadPlsChunk(TStream& stream, TBytes& chunk);

} // namespace sorvelin::engine
