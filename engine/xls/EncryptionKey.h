#pragma once
// Keys derived from a password and the verifiers that tell whether a password
// is right. The base hashes the salt and the password, then spins; each kind
// turns the spun hash and a block key into its cipher key and IV.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class THashAlgorithm;
class TAESEngine;

enum class TAesKeySize : std::int32_t { Aes128 = 0, Aes192 = 1, Aes256 = 2 };

struct TAesParameters {
    TAesKeySize KeySize = TAesKeySize::Aes128;
    std::int32_t Padding = 3;      // zeros
    std::int32_t ChainingMode = 0; // 1 CBC, 2 ECB, 4 CFB
};

TAesParameters InitAesParameters();
// ECB with zero padding, as Standard encryption uses.
TAesParameters StandardAesParameters(TAesKeySize keySize);
// 128, 192 or 256; EncryptionUnsupported for another value.
std::int32_t AesKeyBits(TAesKeySize keySize);
std::unique_ptr<TAESEngine> CreateAESEngineFor(const TAesParameters& parameters);

// The fixed block keys that tell the keys of one password apart.
namespace TBlockKeys {
inline constexpr std::uint8_t VerifierHashInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
inline constexpr std::uint8_t VerifierHashValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
inline constexpr std::uint8_t EncryptedKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
inline constexpr std::uint8_t HmacKey[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
inline constexpr std::uint8_t HmacValue[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};
inline constexpr std::uint8_t Zero[4] = {0, 0, 0, 0};
} // namespace TBlockKeys

class TEncryptionKey : public TDevuRerObject {
public:
    TBytes BaseHash;
    std::int32_t SpinCount = 0;
    std::int32_t BlockSize = 0;
    std::int32_t KeySizeBytes = 0;
    TBytes Salt;
    TBytes PasswordBytes; // UTF-16LE
    // "SHA512" and "SHA256" choose those hashes; any other text SHA-1.
    std::u16string HashAlgorithm;
    TBytes Key;
    TBytes IV;
    bool IVPerSegment = false;
    // A base hash spun ahead (on another thread) for these password bytes: DeriveBaseHash
    // takes it instead of spinning again.
    TBytes SpunPasswordBytes, SpunBaseHash;

    virtual TBytes KeyFromHash(THashAlgorithm& hash, const TBytes& digest);
    // The IV for a block key, or without one (null).
    virtual TBytes MakeIV(THashAlgorithm& hash, const TBytes* blockKey);
    // hash(salt + password), then SpinCount rounds of hash(round + previous); a base hash spun
    // lately in this process for the same hash, spin count, salt and password is taken again.
    virtual void DeriveBaseHash();
    // Keys without a per-segment IV do nothing.
    virtual void SetSegmentIV(std::int32_t segment);

    // Key and IV for a block key: from hash(BaseHash + block key).
    void DeriveKey(std::span<const std::uint8_t> blockKey);
    TBytes HashBytes(std::span<const std::uint8_t> data) const;
    std::unique_ptr<THashAlgorithm> CreateHash() const;
    std::int32_t HashSizeBytes() const;

private:
    void SpinBaseHash();
};

class TEncryptionVerifier : public TDevuRerObject {
public:
    // The base only sets the password into the key and accepts it.
    virtual bool VerifyPassword(const std::u16string& password, const TAesParameters& parameters,
                                std::int32_t packageKeySize, TEncryptionKey& key);
};

// InvalidPassword for an empty password, 53 past 255 characters; stores its
// bytes and derives the base hash.
void SetKeyPassword(const std::u16string& password, TEncryptionKey& key);

// The SHA-1 key of CryptoAPI RC4 xls encryption: no spinning, the whole hash
// is the key (the engine takes as many bytes as the key size needs).
class TXls2003EncryptionKey : public TEncryptionKey {
public:
    TXls2003EncryptionKey(TBytes salt, std::int32_t keySizeBytes);
    TBytes KeyFromHash(THashAlgorithm& hash, const TBytes& digest) override;
    TBytes MakeIV(THashAlgorithm& hash, const TBytes* blockKey) override;
};

// Standard (binary EncryptionInfo) keys: SHA-1, 50000 spins, AES in ECB.
class TStandardEncryptionKey : public TEncryptionKey {
public:
    TStandardEncryptionKey(TBytes salt, std::int32_t keySizeBytes);
    TBytes KeyFromHash(THashAlgorithm& hash, const TBytes& digest) override;
    TBytes MakeIV(THashAlgorithm& hash, const TBytes* blockKey) override;
};

// Agile (XML EncryptionInfo) keys: any listed hash, the stored spin count,
// AES in CBC or CFB with an IV per segment.
class TAgileEncryptionKey : public TEncryptionKey {
public:
    TAgileEncryptionKey();
    TBytes KeyFromHash(THashAlgorithm& hash, const TBytes& digest) override;
    TBytes MakeIV(THashAlgorithm& hash, const TBytes* blockKey) override;
    void SetSegmentIV(std::int32_t segment) override;
    // The key's AES settings (its cipher chaining and key size).
    TAesParameters Aes;
};

// Salt of 16 random bytes, 100000 spins, block size 16, SHA-1; the base hash
// only when a password is given.
std::unique_ptr<TAgileEncryptionKey> CreateAgileKey(const std::u16string* password, std::int32_t keySizeBytes);

class TStandardEncryptionVerifier : public TEncryptionVerifier {
public:
    TBytes EncryptedVerifier; // 16 bytes
    std::int32_t VerifierHashSize = 20;
    TBytes EncryptedVerifierHash; // 32 bytes
    bool VerifyPassword(const std::u16string& password, const TAesParameters& parameters, std::int32_t packageKeySize,
                        TEncryptionKey& key) override;
};

class TAgileEncryptionVerifier : public TEncryptionVerifier {
public:
    TBytes EncryptedVerifierHashInput;
    TBytes EncryptedVerifierHashValue;
    TBytes EncryptedKeyValue;
    // On success the key's Key is the package key, packageKeySize bytes long.
    bool VerifyPassword(const std::u16string& password, const TAesParameters& parameters, std::int32_t packageKeySize,
                        TEncryptionKey& key) override;
};

// Runs bytes through an AES transform (see DecryptBytes and EncryptBytes).
TBytes DecryptWithKey(const TAesParameters& parameters, const TEncryptionKey& key, std::span<const std::uint8_t> data,
                      std::int32_t count);
TBytes EncryptWithKey(const TAesParameters& parameters, const TEncryptionKey& key, std::span<const std::uint8_t> data);

class TXls2003EncryptionVerifier : public TEncryptionVerifier {
public:
    TBytes EncryptedVerifier; // 16 bytes
    std::int32_t VerifierHashSize = 20;
    TBytes EncryptedVerifierHash; // 20 bytes
};

} // namespace sorvelin::engine
