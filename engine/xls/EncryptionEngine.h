#pragma once
// The cipher behind an encrypted xls workbook stream. The BIFF8 reader decodes
// record bodies through it and the compound-file writer encodes them; record
// headers are never passed through it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEncryptionEngine : public TDevuRerObject {
public:
    // True when the password matches the verifier; also prepares the key, so it
    // must have succeeded before anything is decoded. An empty password means the default one.
    virtual bool CheckPassword(const std::u16string& password) = 0;
    // result becomes as long as source; only bytes startIndex .. startIndex + count - 1
    // are filled, the others are 0. position is the stream offset of source[startIndex].
    virtual void Decode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                        std::vector<std::uint8_t>& result, std::int32_t recordSize, std::int32_t count,
                        std::int64_t position) = 0;
    virtual void Encode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                        std::vector<std::uint8_t>& result, std::int32_t recordSize, std::int32_t count,
                        std::int64_t position) = 0;
    virtual std::uint8_t EncodeByte(std::uint8_t value, std::int32_t recordSize, std::int64_t position) = 0;
    virtual std::uint16_t EncodeWord(std::uint16_t value, std::int32_t recordSize, std::int64_t position) = 0;
    virtual std::uint32_t EncodeCardinal(std::uint32_t value, std::int32_t recordSize, std::int64_t position) = 0;
    // Encrypts length bytes in place.
    virtual void EncodeMem(void* buffer, std::int32_t length, std::int32_t recordSize, std::int64_t position) = 0;
    // The whole FILEPASS record (header included) describing this engine, and its length.
    virtual std::vector<std::uint8_t> GetFilePassRecord() = 0;
    virtual std::int32_t FilePassRecordLen() = 0;
};

} // namespace sorvelin::engine
