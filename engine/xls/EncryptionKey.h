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

enum class TAesKeySize : std::int32_t { Aes128 = 0, Aes192 = 1, Aes256 = 2 };

struct TAesParameters {
    TAesKeySize KeySize = TAesKeySize::Aes128;
    std::int32_t Padding = 3;      // zeros
    std::int32_t ChainingMode = 0; // 1 CBC, 2 ECB, 4 CFB
};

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

    virtual TBytes KeyFromHash(THashAlgorithm& hash, const TBytes& digest);
    // The IV for a block key, or without one (null).
    virtual TBytes MakeIV(THashAlgorithm& hash, const TBytes* blockKey);
    // hash(salt + password), then SpinCount rounds of hash(round + previous).
    virtual void DeriveBaseHash();
    // Keys without a per-segment IV do nothing.
    virtual void SetSegmentIV(std::int32_t segment);

    // Key and IV for a block key: from hash(BaseHash + block key).
    void DeriveKey(std::span<const std::uint8_t> blockKey);
    TBytes HashBytes(std::span<const std::uint8_t> data) const;
    std::unique_ptr<THashAlgorithm> CreateHash() const;
    std::int32_t HashSizeBytes() const;
};

class TEncryptionVerifier : public TDevuRerObject {
public:
    // The base only sets the password into the key and accepts it.
    virtual bool VerifyPassword(const std::u16string& password, const TAesParameters& parameters,
                                std::int32_t packageKeySize, TEncryptionKey& key);
};

// Adapter message 52 for an empty password, 53 past 255 characters; stores its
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

class TXls2003EncryptionVerifier : public TEncryptionVerifier {
public:
    TBytes EncryptedVerifier; // 16 bytes
    std::int32_t VerifierHashSize = 20;
    TBytes EncryptedVerifierHash; // 20 bytes
};

} // namespace sorvelin::engine
