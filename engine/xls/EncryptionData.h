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
    // Set by a record header written for a record whose body stays plain.
    bool PlainRecord = false;

    // The engine for the body of the record being written: none for plain records.
    TEncryptionEngine* RecordEngine() const { return PlainRecord ? nullptr : Engine.get(); }
    // Records whose bodies an encrypted workbook stream keeps as they are: BOF,
    // FILEPASS, INTERFACEHDR and the shared-workbook records UsrExcl, FileLock,
    // RRDInfo and RRDHead (other programs read them before they know the password).
    static bool IsNeverEncrypted(std::int32_t id) {
        switch (id) {
        case 0x0809:
        case 0x002F:
        case 0x00E1:
        case 0x0194:
        case 0x0195:
        case 0x0196:
        case 0x0138:
            return true;
        default:
            return false;
        }
    }

    // Length of the engine's FILEPASS record, header included; 0 without an engine.
    std::int32_t FilePassRecordLen() const { return Engine ? Engine->FilePassRecordLen() : 0; }
};

} // namespace sorvelin::engine
