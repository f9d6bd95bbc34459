#pragma once
// The two RC4 encryptions of xls files: RC4 with MD5-derived keys (FILEPASS
// major version 1) and CryptoAPI RC4 with SHA-1-derived keys (major 2 to 4).
// The keystream follows the position in the workbook stream and is keyed
// anew for every 1024-byte block, so bytes left plain (record headers, BOF,
// sheet offsets) still advance it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/ByteUtils.h"
#include "engine/xls/EncryptionEngine.h"
#include "engine/xls/EncryptionKey.h"

namespace sorvelin::engine {

class TDevuRerRC4 {
public:
    void SetKey(const std::uint8_t* key, std::size_t length);
    // XORs count keystream bytes into buffer[index..]; with no buffer only
    // advances the keystream.
    void Process(std::uint8_t* buffer, std::size_t index, std::size_t count);

private:
    std::array<std::uint8_t, 256> FState{};
    std::uint8_t FI = 0;
    std::uint8_t FJ = 0;
};

class TRC4EncryptionEngine : public TEncryptionEngine {
public:
    // RC4 is its own inverse: Decode and Encode are one operation. The record
    // size is not used.
    void Decode(std::span<const std::uint8_t> source, std::int32_t startIndex, std::vector<std::uint8_t>& result,
                std::int32_t recordSize, std::int32_t count, std::int64_t position) override;
    void Encode(std::span<const std::uint8_t> source, std::int32_t startIndex, std::vector<std::uint8_t>& result,
                std::int32_t recordSize, std::int32_t count, std::int64_t position) override;
    std::uint8_t EncodeByte(std::uint8_t value, std::int32_t recordSize, std::int64_t position) override;
    std::uint16_t EncodeWord(std::uint16_t value, std::int32_t recordSize, std::int64_t position) override;
    std::uint32_t EncodeCardinal(std::uint32_t value, std::int32_t recordSize, std::int64_t position) override;
    void EncodeMem(void* buffer, std::int32_t length, std::int32_t recordSize, std::int64_t position) override;

    // Keys the cipher for a 1024-byte block of the stream.
    virtual void InitBlockKey(std::int32_t block) = 0;

protected:
    // Runs the keystream over count bytes that sit at the stream position.
    void Process(std::uint8_t* buffer, std::size_t count, std::int64_t position);
    // Forgets the block keyed, so the next call keys afresh.
    void ResetBlock() {
        FCurrentBlock = -1;
        FLastPosition = 0;
    }

    TDevuRerRC4 FRC4;

private:
    std::int64_t FCurrentBlock = -1;
    std::int64_t FLastPosition = 0;
};

// RC4 with MD5 keys (40-bit effective key).
class TStandardEncryption : public TRC4EncryptionEngine {
public:
    // From a FILEPASS: salt, encrypted verifier and encrypted verifier hash, 16 bytes each.
    TStandardEncryption(TBytes salt, TBytes encryptedVerifier, TBytes encryptedVerifierHash);
    // For a save: new random salt and verifier. PasswordTooLong past 15 characters.
    static std::unique_ptr<TStandardEncryption> CreateForPassword(const std::u16string& password);

    bool CheckPassword(const std::u16string& password) override;
    void InitBlockKey(std::int32_t block) override;
    std::vector<std::uint8_t> GetFilePassRecord() override;
    std::int32_t FilePassRecordLen() override { return 58; }

private:
    void DeriveH1(const std::u16string& password);

    TBytes FSalt, FEncryptedVerifier, FEncryptedVerifierHash;
    std::array<std::uint8_t, 16> FH1{};
};

// CryptoAPI RC4 with SHA-1 keys.
class TStrongEncryption : public TRC4EncryptionEngine {
public:
    // From a FILEPASS; key sizes below 40 or above 128 bits count as 40.
    TStrongEncryption(std::int32_t keyBits, TBytes salt, TBytes encryptedVerifier, TBytes encryptedVerifierHash);
    // For a save: new random salt and verifier; saves use 128-bit keys.
    static std::unique_ptr<TStrongEncryption> CreateForPassword(const std::u16string& password,
                                                                std::int32_t keyBits = 128);

    bool CheckPassword(const std::u16string& password) override;
    void InitBlockKey(std::int32_t block) override;
    std::vector<std::uint8_t> GetFilePassRecord() override;
    std::int32_t FilePassRecordLen() override { return 204; }

    const TXls2003EncryptionKey& Key() const { return *FKey; }

private:
    std::unique_ptr<TXls2003EncryptionKey> FKey;
    std::unique_ptr<TXls2003EncryptionVerifier> FVerifier;
};

} // namespace sorvelin::engine
