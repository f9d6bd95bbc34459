#pragma once
// The encryption factory over the platform's crypto library (OpenSSL's EVP
// here): SHA-1/256/512, HMAC-SHA1, AES-128/192/256 in ECB, CBC, OFB and CFB
// (8-bit feedback) without padding, random bytes and Base64 decoding. A
// failing library call raises "Error in CryptoAPI: $" with the library's
// error code in 8 hexadecimal digits.
#include <memory>

#include "engine/xls/EncryptionFactory.h"

namespace sorvelin::engine {

class TCryptoAPISHA : public THashAlgorithm {
public:
    // InternalError for a size other than 160, 256 or 512.
    explicit TCryptoAPISHA(std::int32_t bits);
    ~TCryptoAPISHA() override;
    TCryptoAPISHA(const TCryptoAPISHA&) = delete;
    TCryptoAPISHA& operator=(const TCryptoAPISHA&) = delete;
    std::int32_t HashSize() const override { return FBits; }
    TBytes ComputeHash(std::span<const std::uint8_t> data) override;
    void ComputeHashInto(std::span<const std::uint8_t> data, std::uint8_t* out) override;

private:
    std::int32_t FBits;
    // One context for every hash of this object: password keys hash 100000 times.
    struct TContext;
    std::unique_ptr<TContext> FContext;
};

class TCryptoAPIHMACSHA1 : public THMAC {
public:
    // Keys of any length.
    explicit TCryptoAPIHMACSHA1(std::span<const std::uint8_t> key) : FKey(key.begin(), key.end()) {}
    TBytes ComputeHash(TStream& stream) override;

private:
    TBytes FKey;
};

class TCryptoAPIAESEngine : public TAESEngine {
public:
    void SetKeySize(std::int32_t bits) override { FKeySize = bits; }
    void SetMode(std::int32_t mode) override { FMode = mode; }
    void SetPadding(std::int32_t padding) override { FPadding = padding; }
    std::int32_t GetKeySize() const override { return FKeySize; }
    std::int32_t GetPadding() const override { return FPadding; }
    std::int32_t GetMode() const override { return FMode; }
    // InternalError for a key size or mode the cipher does not offer, or a key
    // or IV of the wrong length.
    std::shared_ptr<ICryptoTransform> CreateEncryptor(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t> iv) override;
    std::shared_ptr<ICryptoTransform> CreateDecryptor(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t> iv) override;

private:
    std::int32_t FKeySize = 128;
    std::int32_t FMode = TChainingMode::CBC;
    std::int32_t FPadding = ZeroPadding;
};

class TCryptoAPIEncryptionFactory : public TEncryptionFactory {
public:
    std::unique_ptr<THMAC> CreateHMACSHA1(std::span<const std::uint8_t> key) override;
    std::unique_ptr<TStream> CreateCryptoStream(TStream& stream, std::shared_ptr<ICryptoTransform> transform,
                                                TCryptoStreamMode mode) override;
    std::unique_ptr<TAESEngine> CreateAESEngine() override;
    std::unique_ptr<THashAlgorithm> CreateSHA(std::int32_t bits) override;
    TBytes GetRandomBytes(std::int32_t count) override;
    TBytes Base64Decode(const std::u16string& text) override;
};

} // namespace sorvelin::engine
