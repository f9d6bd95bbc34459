/*
 * Supplies hashing, keyed hashing, AES, random bytes and Base64 decoding to the engine through
 * OpenSSL's EVP calls. The factory methods at the end hand out small objects. A SHA object keeps
 * one digest context for reuse, an HMAC object builds a context per computation, and an AES engine
 * only collects settings that it passes to a new transform. A transform works in place and keeps
 * its chaining state from call to call, so pieces must arrive in stream order. Library results
 * mostly pass through Check, which turns a failure into an exception carrying OpenSSL's error
 * code, while unsupported sizes and modes raise InternalError.
 */
#include "engine/xls/CryptoAPIEncryptionFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

[[noreturn]] void RaiseCryptoError() {
    // Takes the oldest entry of this thread's OpenSSL error queue, then empties the queue so that
    // leftovers can't be reported for a later failure. With nothing queued the code is 0 and the
    // text is $00000000.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[32];
    // The mask keeps the text at eight digits where unsigned long has 64 bits: 0x1A2B gives
    // $00001A2B.
    std::snprintf(text, sizeof text, "$%08lX", code & 0xFFFFFFFFul);
    std::u16string code16;
    for (const char* c = text; *c; ++c)
        code16.push_back(static_cast<char16_t>(*c));
    throw Exception(TEngineError::CryptoApiFailed, FormatMessage(TEngineError::CryptoApiFailed, {code16}));
}

// Anything but 1 counts as failure, because EVP calls may report errors as 0 or as a negative
// number.
void Check(int ok) {
    if (ok != 1) RaiseCryptoError();
}

// The digests are fetched once: a digest named through EVP_sha1() and the like is
// looked up again at every init, which costs more than hashing a short input.
const EVP_MD* Digest(std::int32_t bits) {
    const auto fetch = [](const char* name) {
        EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
        if (!md) RaiseCryptoError();
        return md;
    };
    switch (bits) {
    case 160: {
        // Initialised on first use, safely across threads. If the fetch throws, the static stays
        // uninitialised and the next call tries again. The digest is never freed, so callers only
        // borrow the pointer.
        static const EVP_MD* const md = fetch("SHA1");
        return md;
    }
    case 256: {
        static const EVP_MD* const md = fetch("SHA256");
        return md;
    }
    case 512: {
        static const EVP_MD* const md = fetch("SHA512");
        return md;
    }
    default:
        Raise(TEngineError::InternalError);
    }
}

// Returns a cipher object owned by OpenSSL, which must not be freed. The key size is tested first,
// so past that point the last branch of each conditional can only mean 256.
const EVP_CIPHER* Cipher(std::int32_t bits, std::int32_t mode) {
    const bool b128 = bits == 128, b192 = bits == 192, b256 = bits == 256;
    if (!b128 && !b192 && !b256) Raise(TEngineError::InternalError);
    switch (mode) {
    case TChainingMode::CBC:
        return b128 ? EVP_aes_128_cbc() : b192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case TChainingMode::ECB:
        return b128 ? EVP_aes_128_ecb() : b192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case TChainingMode::OFB:
        return b128 ? EVP_aes_128_ofb() : b192 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
    case TChainingMode::CFB: // the platform's CFB feeds back 8 bits at a time
        return b128 ? EVP_aes_128_cfb8() : b192 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
    default:
        Raise(TEngineError::InternalError);
    }
}

// One class serves both directions: the encrypt flag given to the constructor fixes what the
// context does, and the caller must use the matching Transform method.
class TCryptoAPIAESEncryptor : public ICryptoTransform {
public:
    TCryptoAPIAESEncryptor(std::int32_t bits, std::int32_t mode, std::int32_t padding, bool encrypt,
                           std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv)
        : FPadding(padding) {
        const EVP_CIPHER* cipher = Cipher(bits, mode);
        // The size is in bits and the key in bytes, so 192 requires exactly 24 bytes.
        if (key.size() != static_cast<std::size_t>(bits / 8)) Raise(TEngineError::InternalError);
        // ECB has no chaining, so its IV is ignored whatever its length; the other modes need one
        // AES block of 16 bytes.
        const bool needsIv = mode != TChainingMode::ECB;
        if (needsIv && iv.size() != 16) Raise(TEngineError::InternalError);
        FContext = EVP_CIPHER_CTX_new();
        if (!FContext) RaiseCryptoError();
        Check(EVP_CipherInit_ex(FContext, cipher, nullptr, key.data(), needsIv ? iv.data() : nullptr, encrypt ? 1 : 0));
        // Turns off OpenSSL's own block padding, which is on by default. Filling and stripping
        // zeros is done by the Transform methods instead.
        Check(EVP_CIPHER_CTX_set_padding(FContext, 0));
    }
    ~TCryptoAPIAESEncryptor() override { EVP_CIPHER_CTX_free(FContext); }
    TCryptoAPIAESEncryptor(const TCryptoAPIAESEncryptor&) = delete;
    TCryptoAPIAESEncryptor& operator=(const TCryptoAPIAESEncryptor&) = delete;

    void TransformDecrypt(std::uint8_t* buffer, std::int32_t count, std::int32_t& outCount, bool final) override {
        if (final && count % 16 != 0) count += 16 - count % 16;
        Run(buffer, count, outCount);
        // Stripping looks only at the output of this last call. A block holding 13 data bytes and
        // 3 zeros yields 13, and data that itself ends in zeros loses them too, since zero padding
        // records no length.
        if (final && FPadding == ZeroPadding)
            while (outCount > 0 && buffer[outCount - 1] == 0)
                --outCount;
    }

    void TransformEncrypt(std::uint8_t* buffer, std::int32_t count, std::int32_t& outCount, bool final,
                          std::int32_t capacity) override {
        // Only the last piece is filled up, in every mode and whatever FPadding holds. A count of
        // 20 becomes 20 + 16 - 4 = 32 and needs a capacity of at least 32; a count of 16 stays as
        // it is, with no extra block.
        if (final && count % 16 != 0) {
            const std::int32_t rounded = count + 16 - count % 16;
            if (rounded > capacity) Raise(TEngineError::InternalError);
            std::fill(buffer + count, buffer + rounded, 0);
            count = rounded;
        }
        Run(buffer, count, outCount);
    }

private:
    // Input and output are the same buffer. In CBC and ECB only whole blocks come out and no final
    // call flushes a remainder, so non-final counts should be multiples of 16.
    void Run(std::uint8_t* buffer, std::int32_t count, std::int32_t& outCount) {
        outCount = 0;
        if (count <= 0) return;
        int length = 0;
        Check(EVP_CipherUpdate(FContext, buffer, &length, buffer, count));
        outCount = length;
    }

    EVP_CIPHER_CTX* FContext = nullptr;
    std::int32_t FPadding;
};

} // namespace

// Md is borrowed from Digest, while Context is owned and freed here; freeing a null Context is
// harmless if its allocation failed.
struct TCryptoAPISHA::TContext {
    const EVP_MD* Md = nullptr;
    EVP_MD_CTX* Context = nullptr;
    ~TContext() { EVP_MD_CTX_free(Context); }
};

TCryptoAPISHA::TCryptoAPISHA(std::int32_t bits) : FBits(bits), FContext(std::make_unique<TContext>()) {
    FContext->Md = Digest(bits);
    FContext->Context = EVP_MD_CTX_new();
    if (!FContext->Context) RaiseCryptoError();
}

// Defined here because the unique_ptr can only destroy TContext where that type is complete.
TCryptoAPISHA::~TCryptoAPISHA() = default;

TBytes TCryptoAPISHA::ComputeHash(std::span<const std::uint8_t> data) {
    TBytes result(static_cast<std::size_t>(FBits / 8));
    ComputeHashInto(data, result.data());
    return result;
}

// The caller must provide FBits / 8 bytes at out, 20 for SHA-1. Initialising on every call
// discards the previous state, which lets one context serve many hashes, but not two threads at
// once.
void TCryptoAPISHA::ComputeHashInto(std::span<const std::uint8_t> data, std::uint8_t* out) {
    unsigned int length = 0;
    Check(EVP_DigestInit_ex2(FContext->Context, FContext->Md, nullptr));
    Check(EVP_DigestUpdate(FContext->Context, data.data(), data.size()));
    Check(EVP_DigestFinal_ex(FContext->Context, out, &length));
}

TBytes TCryptoAPIHMACSHA1::ComputeHash(TStream& stream) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) RaiseCryptoError();
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    // The context holds its own reference to the algorithm, so this one can be dropped at once,
    // before any later step can throw.
    EVP_MAC_free(mac);
    if (!context) RaiseCryptoError();
    // Frees the context on every way out, including an exception from Check or from reading the
    // stream.
    struct TFree {
        EVP_MAC_CTX* c;
        ~TFree() { EVP_MAC_CTX_free(c); }
    } release{context};
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // A key shorter than the hash block is padded with zeros: an empty key is one zero byte.
    const std::uint8_t zero = 0;
    // The data pointer of an empty vector may be null, which EVP_MAC_init takes as no key supplied
    // rather than as an empty key.
    Check(EVP_MAC_init(context, FKey.empty() ? &zero : FKey.data(), FKey.empty() ? 1 : FKey.size(), params));
    std::vector<std::uint8_t> piece(4096);
    // Hashes from the stream's current position until a read returns 0 bytes; short reads are
    // fine.
    for (;;) {
        const std::size_t n = stream.Read(piece.data(), piece.size());
        if (n == 0) break;
        Check(EVP_MAC_update(context, piece.data(), n));
    }
    // Sized for the largest digest, then cut to the length actually written, 20 bytes for SHA-1.
    TBytes result(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    Check(EVP_MAC_final(context, result.data(), &length, result.size()));
    result.resize(length);
    return result;
}

// The settings are copied into the transform, so changing the engine afterwards affects only
// transforms created later.
std::shared_ptr<ICryptoTransform> TCryptoAPIAESEngine::CreateEncryptor(std::span<const std::uint8_t> key,
                                                                       std::span<const std::uint8_t> iv) {
    return std::make_shared<TCryptoAPIAESEncryptor>(FKeySize, FMode, FPadding, true, key, iv);
}

std::shared_ptr<ICryptoTransform> TCryptoAPIAESEngine::CreateDecryptor(std::span<const std::uint8_t> key,
                                                                       std::span<const std::uint8_t> iv) {
    return std::make_shared<TCryptoAPIAESEncryptor>(FKeySize, FMode, FPadding, false, key, iv);
}

std::unique_ptr<THMAC> TCryptoAPIEncryptionFactory::CreateHMACSHA1(std::span<const std::uint8_t> key) {
    return std::make_unique<TCryptoAPIHMACSHA1>(key);
}

std::unique_ptr<TStream> TCryptoAPIEncryptionFactory::CreateCryptoStream(TStream& stream,
                                                                         std::shared_ptr<ICryptoTransform> transform,
                                                                         TCryptoStreamMode mode) {
    return std::make_unique<TCryptoStream>(stream, std::move(transform), mode);
}

std::unique_ptr<TAESEngine> TCryptoAPIEncryptionFactory::CreateAESEngine() {
    return std::make_unique<TCryptoAPIAESEngine>();
}

std::unique_ptr<THashAlgorithm> TCryptoAPIEncryptionFactory::CreateSHA(std::int32_t bits) {
    return std::make_unique<TCryptoAPISHA>(bits);
}

TBytes TCryptoAPIEncryptionFactory::GetRandomBytes(std::int32_t count) {
    // A negative count is treated as 0 and gives an empty result without calling the generator.
    TBytes result(static_cast<std::size_t>(std::max(count, 0)));
    if (!result.empty()) Check(RAND_bytes(result.data(), static_cast<int>(result.size())));
    return result;
}

TBytes TCryptoAPIEncryptionFactory::Base64Decode(const std::u16string& text) {
    if (text.empty()) return {};
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t c : text) {
        // Base64 is ASCII: anything else is bad data, as the platform reports it.
        if (c > 0x7F)
            throw Exception(TEngineError::CryptoApiFailed,
                            FormatMessage(TEngineError::CryptoApiFailed, {u"$0000000D"}));
        ascii.push_back(static_cast<char>(c));
    }
    // Every four characters give at most three bytes, with three spare for an incomplete group: 10
    // characters reserve 2 * 3 + 3 = 9.
    TBytes result(ascii.size() / 4 * 3 + 3);
    EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
    if (!context) RaiseCryptoError();
    EVP_DecodeInit(context);
    int length = 0, last = 0;
    const int ok =
        EVP_DecodeUpdate(context, result.data(), &length, reinterpret_cast<const unsigned char*>(ascii.data()),
                         static_cast<int>(ascii.size()));
    // The final call reports leftover characters that don't complete a group of four. It is
    // skipped once the update has failed, and the context is freed before either error is thrown.
    const int finished = ok < 0 ? -1 : EVP_DecodeFinal(context, result.data() + length, &last);
    EVP_ENCODE_CTX_free(context);
    if (ok < 0 || finished < 0)
        throw Exception(TEngineError::CryptoApiFailed, FormatMessage(TEngineError::CryptoApiFailed, {u"$0000000D"}));
    // Drops the unused reserve: "AQI=" reserves 6 bytes and keeps 2.
    result.resize(static_cast<std::size_t>(length + last));
    return result;
}

} // namespace sorvelin::engine
