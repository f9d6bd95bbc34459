#pragma once
// FILEPASS: announces that the rest of the workbook stream is encrypted and
// holds what checks the password: an XOR key and verifier, or the salt and
// encrypted verifier of RC4, plain or through a CryptoAPI header.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TEncryptionEngine;

enum class TFilePassKind : std::int32_t { Xor = 0, RC4 = 1, CryptoApiRC4 = 2 };

// The fields of a CryptoAPI RC4 FILEPASS the engine is built from.
struct TCryptoApiFilePass {
    std::uint32_t KeySizeBits = 40;
    TBytes Salt;                  // 16 bytes
    TBytes EncryptedVerifier;     // 16 bytes
    TBytes EncryptedVerifierHash; // 20 bytes
};

class TFilePassRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x002F;

    TFilePassRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
        : TxBaseRecord(id, continueRecord, std::move(data)) {}
    TFilePassRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}

    TRecordPtr ShallowClone() const override;

    TFilePassKind GetEncryptionKind() const;
    std::uint16_t XorKey() const { return GetWord(2); }
    std::uint16_t XorVerifier() const { return GetWord(4); }
    // RC4: the three 16-byte fields from offset 6.
    TBytes RC4Salt() const { return Slice(6, 16); }
    TBytes RC4EncryptedVerifier() const { return Slice(22, 16); }
    TBytes RC4EncryptedVerifierHash() const { return Slice(38, 16); }
    // EncryptionUnsupported unless the header asks for CryptoAPI RC4 with SHA-1,
    // a 16-byte salt and a 20-byte verifier hash.
    TCryptoApiFilePass ReadCryptoApi() const;
    // The engine of the record's kind for a password; EncryptionUnsupported for a
    // form this system cannot decode.
    std::unique_ptr<TEncryptionEngine> CreateEngine(const std::u16string& password) const;

private:
    TBytes Slice(std::size_t offset, std::size_t count) const;
};

} // namespace sorvelin::engine
