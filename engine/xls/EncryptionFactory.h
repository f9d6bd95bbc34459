#pragma once
// The cryptographic services encrypted workbooks need: hashes, HMAC, AES,
// random bytes and Base64, asked of one registered factory so the workbook
// formats never call the crypto library themselves. The factory in use is the
// one over the platform's crypto library (CryptoAPIEncryptionFactory.h); MD5
// and RC4 are the engine's own (Md5Stream.h, RC4Encryption.h).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

// AES chaining modes and the one padding that has an effect.
namespace TChainingMode {
constexpr std::int32_t CBC = 1;
constexpr std::int32_t ECB = 2;
constexpr std::int32_t OFB = 3;
constexpr std::int32_t CFB = 4;
constexpr std::int32_t CTS = 5;
} // namespace TChainingMode
constexpr std::int32_t ZeroPadding = 3;

class THashAlgorithm {
public:
    virtual ~THashAlgorithm() = default;
    virtual std::int32_t HashSize() const = 0; // bits
    virtual TBytes ComputeHash(std::span<const std::uint8_t> data) = 0;
    // The hash written to out (HashSize() / 8 bytes), for loops that hash many times.
    virtual void ComputeHashInto(std::span<const std::uint8_t> data, std::uint8_t* out);
};

class THMAC {
public:
    virtual ~THMAC() = default;
    // Reads the stream from its position to its end.
    virtual TBytes ComputeHash(TStream& stream) = 0;
};

// An AES key with its chaining state: successive calls continue the chain.
class ICryptoTransform {
public:
    virtual ~ICryptoTransform() = default;
    virtual std::int32_t InputBlockSize() const { return 16; }
    // Decrypts count bytes in place. Final: the count is rounded up to whole
    // blocks, and with zero padding trailing zero bytes are cut from outCount.
    virtual void TransformDecrypt(std::uint8_t* buffer, std::int32_t count, std::int32_t& outCount, bool final) = 0;
    // Encrypts count bytes in place. Final: the bytes up to the next whole block
    // are zero-filled first (capacity must allow it); no padding block is added.
    virtual void TransformEncrypt(std::uint8_t* buffer, std::int32_t count, std::int32_t& outCount, bool final,
                                  std::int32_t capacity) = 0;
};

class TAESEngine {
public:
    virtual ~TAESEngine() = default;
    virtual void SetKeySize(std::int32_t bits) = 0;
    virtual void SetMode(std::int32_t mode) = 0;
    virtual void SetPadding(std::int32_t padding) = 0;
    virtual std::int32_t GetKeySize() const = 0;
    virtual std::int32_t GetPadding() const = 0;
    virtual std::int32_t GetMode() const = 0;
    virtual std::shared_ptr<ICryptoTransform> CreateEncryptor(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> iv) = 0;
    virtual std::shared_ptr<ICryptoTransform> CreateDecryptor(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> iv) = 0;
};

enum class TCryptoStreamMode : std::int32_t { Read = 0, Write = 1 };

class TEncryptionFactory {
public:
    virtual ~TEncryptionFactory() = default;
    virtual std::unique_ptr<THMAC> CreateHMACSHA1(std::span<const std::uint8_t> key) = 0;
    virtual std::unique_ptr<TStream> CreateCryptoStream(TStream& stream, std::shared_ptr<ICryptoTransform> transform,
                                                        TCryptoStreamMode mode) = 0;
    virtual std::unique_ptr<TAESEngine> CreateAESEngine() = 0;
    // 160, 256 or 512 bits; InternalError for another size.
    virtual std::unique_ptr<THashAlgorithm> CreateSHA(std::int32_t bits) = 0;
    virtual TBytes GetRandomBytes(std::int32_t count) = 0;
    // Empty for an empty text.
    virtual TBytes Base64Decode(const std::u16string& text) = 0;
};

// The registered factory; raises a plain exception when none is.
TEncryptionFactory& GetEncryptionFactory();
// Replaces the registered factory (null unregisters).
void SetEncryptionFactory(std::unique_ptr<TEncryptionFactory> factory);

// Decrypts or encrypts through a transform while reading or writing another
// stream. Reading decrypts whole blocks and, once the underlying stream is
// exhausted, the rest as the final block. Writing encrypts whole blocks as they
// collect; Finish (or destruction) encrypts the rest zero-filled to a block.
class TCryptoStream : public TStream {
public:
    TCryptoStream(TStream& stream, std::shared_ptr<ICryptoTransform> transform, TCryptoStreamMode mode);
    ~TCryptoStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Raises "Unsupported operation.": the stream only moves forward.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Writes what is pending; destruction does so when it was not called.
    void Finish();

private:
    void EncryptAndWrite(std::size_t count, bool final);

    TStream& FStream;
    std::shared_ptr<ICryptoTransform> FTransform;
    TCryptoStreamMode FMode;
    std::int64_t FSize;
    std::int32_t FBlockSize;
    std::vector<std::uint8_t> FBuffer; // 5120 bytes
    std::size_t FPending = 0;
    // Read mode: decrypted bytes not yet handed out.
    std::vector<std::uint8_t> FPlain;
    std::size_t FPlainStart = 0;
    bool FFinished = false;
};

// Runs a byte array through a transform: DecryptBytes keeps the first count
// bytes of the result (all for -1); EncryptBytes zero-fills the last block.
TBytes DecryptBytes(std::span<const std::uint8_t> bytes, const std::shared_ptr<ICryptoTransform>& decryptor,
                    std::int32_t count);
TBytes EncryptBytes(std::span<const std::uint8_t> bytes, const std::shared_ptr<ICryptoTransform>& encryptor);

} // namespace sorvelin::engine
