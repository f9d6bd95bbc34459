#pragma once
// The encryption state of one load or one compound-file write.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/DevuRerObject.h"
#include "engine/xls/EncryptionEngine.h"

namespace sorvelin::engine {

class TProtection;

class TEncryptionData : public TDevuRerObject {
public:
    // Takes a copy of the protection's open password; no protection, no password.
    explicit TEncryptionData(TProtection* protection);

    TProtection* Protection; // not owned; may be null
    std::u16string Password;
    // The cipher in force, owned; null while the stream is plain.
    std::unique_ptr<TEncryptionEngine> Engine;
    // Body size of the record being written; set by every record header written.
    std::uint16_t RecordSize = 0;

    // Length of the engine's FILEPASS record, header included; 0 without an engine.
    std::int32_t FilePassRecordLen() const { return Engine ? Engine->FilePassRecordLen() : 0; }
};

} // namespace sorvelin::engine
