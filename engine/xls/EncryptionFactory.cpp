/*
 * Keeps the one registered cryptographic factory behind a mutex and runs data through block
 * transforms. A TCryptoStream wraps another stream in one direction: reading pulls cipher bytes
 * into FBuffer, decrypts whole blocks there and hands them out from FPlain, while writing collects
 * plain bytes in FBuffer and passes them on encrypted. The transform carries the chaining state,
 * so one transform serves one forward pass. DecryptBytes and EncryptBytes do the same for byte
 * arrays by way of a memory stream.
 */
#include "engine/xls/EncryptionFactory.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/foundation/DevuRerException.h"
#include "engine/xls/CryptoAPIEncryptionFactory.h"

namespace sorvelin::engine {

void THashAlgorithm::ComputeHashInto(std::span<const std::uint8_t> data, std::uint8_t* out) {
    const TBytes hash = ComputeHash(data);
    std::copy(hash.begin(), hash.end(), out);
}

namespace {

constexpr std::size_t CryptoBufferSize = 5120;
constexpr std::size_t MaxEncryptChunk = 4096;

std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}

// The platform's factory is registered the first time one is asked for, as
// if at program start; an explicit registration (or removal) replaces it.
struct TFactorySlot {
    std::unique_ptr<TEncryptionFactory> Factory = std::make_unique<TCryptoAPIEncryptionFactory>();
};

TFactorySlot& Slot() {
    static TFactorySlot slot;
    return slot;
}

} // namespace

// The lock covers only the lookup. The reference stays good until SetEncryptionFactory replaces
// the factory, so callers must not hold it across a replacement.
TEncryptionFactory& GetEncryptionFactory() {
    std::lock_guard guard(FactoryLock());
    TEncryptionFactory* factory = Slot().Factory.get();
    if (!factory) throw Exception(TEngineError::EncryptionFactoryMissing);
    return *factory;
}

void SetEncryptionFactory(std::unique_ptr<TEncryptionFactory> factory) {
    std::lock_guard guard(FactoryLock());
    Slot().Factory = std::move(factory);
}

// ---- TCryptoStream ----

TCryptoStream::TCryptoStream(TStream& stream, std::shared_ptr<ICryptoTransform> transform, TCryptoStreamMode mode)
    : FStream(stream), FTransform(std::move(transform)), FMode(mode), FSize(stream.GetSize()),
      FBlockSize(FTransform->InputBlockSize()), FBuffer(CryptoBufferSize + 16) {}

TCryptoStream::~TCryptoStream() {
    // Let go because of an error (one passing, or one being handled), the stream was abandoned: its
    // last block would go to a failed output.
    const bool abandoned = std::uncaught_exceptions() > 0 || std::current_exception();
    if (FMode == TCryptoStreamMode::Write && !FFinished && !abandoned) {
        try {
            Finish();
        } catch (const Exception&) {
            // A failed final write surfaces through Finish for callers that care.
        }
    }
}

std::size_t TCryptoStream::Read(void* buffer, std::size_t count) {
    if (FMode != TCryptoStreamMode::Read) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Leftover plain bytes go out first; FBuffer is refilled only when FPlain is used up.
        if (FPlainStart < FPlain.size()) {
            const std::size_t n = std::min(count - done, FPlain.size() - FPlainStart);
            std::memcpy(out + done, FPlain.data() + FPlainStart, n);
            FPlainStart += n;
            done += n;
            continue;
        }
        if (FFinished) break;
        const std::int64_t left = FSize - FStream.GetPosition();
        std::size_t got = 0;
        if (left > 0)
            got = FStream.Read(FBuffer.data() + FPending,
                               static_cast<std::size_t>(std::min<std::int64_t>(
                                   static_cast<std::int64_t>(CryptoBufferSize - FPending), left)));
        const std::size_t have = FPending + got;
        const auto block = static_cast<std::size_t>(FBlockSize);
        std::int32_t outCount = 0;
        FPlainStart = 0;
        // The last bytes must reach the transform in a final call even when they are whole blocks,
        // since only that call trims zero padding. With 6000 bytes and full reads, the first fill
        // takes 5120 and the second 880, which ends the stream and is decrypted as final.
        if (got == 0 || FStream.GetPosition() >= FSize) {
            // The underlying stream is used up: the rest is the final block.
            const std::size_t rounded = (have + block - 1) / block * block;
            // 37 bytes round up to 48, so bytes 37 to 47 are cleared before the transform rounds
            // its count up the same way.
            std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(have),
                      FBuffer.begin() + static_cast<std::ptrdiff_t>(rounded), 0);
            if (have > 0) FTransform->TransformDecrypt(FBuffer.data(), static_cast<std::int32_t>(have), outCount, true);
            FPlain.assign(FBuffer.begin(), FBuffer.begin() + outCount);
            FPending = 0;
            FFinished = true;
            continue;
        }
        // The chain can only advance by whole blocks: of 40 bytes, 32 are decrypted and the other
        // 8 move to the front for the next fill.
        const std::size_t whole = have / block * block;
        if (whole > 0) FTransform->TransformDecrypt(FBuffer.data(), static_cast<std::int32_t>(whole), outCount, false);
        FPlain.assign(FBuffer.begin(), FBuffer.begin() + outCount);
        FPending = have - whole;
        std::memmove(FBuffer.data(), FBuffer.data() + whole, FPending);
    }
    return done;
}

void TCryptoStream::EncryptAndWrite(std::size_t count, bool final) {
    std::int32_t outCount = 0;
    // The full buffer size goes along as capacity, which leaves the final call room to zero-fill
    // its last block.
    FTransform->TransformEncrypt(FBuffer.data(), static_cast<std::int32_t>(count), outCount, final,
                                 static_cast<std::int32_t>(FBuffer.size()));
    FStream.WriteBuffer(FBuffer.data(), static_cast<std::size_t>(outCount));
}

std::size_t TCryptoStream::Write(const void* buffer, std::size_t count) {
    if (FMode != TCryptoStreamMode::Write) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const auto block = static_cast<std::size_t>(FBlockSize);
    std::size_t taken = 0;
    while (taken < count) {
        const std::size_t n = std::min(count - taken, CryptoBufferSize - FPending);
        std::memcpy(FBuffer.data() + FPending, in + taken, n);
        FPending += n;
        taken += n;
        // Leaves less than one block pending, so the next copy has room. 5000 bytes go out as 4096
        // and 896, and 8 wait for more input or Finish.
        while (FPending >= block) {
            const std::size_t whole = std::min(FPending / block * block, MaxEncryptChunk);
            EncryptAndWrite(whole, false);
            FPending -= whole;
            std::memmove(FBuffer.data(), FBuffer.data() + whole, FPending);
        }
    }
    return count;
}

void TCryptoStream::Finish() {
    if (FFinished || FMode != TCryptoStreamMode::Write) return;
    // Set before the write, so that the destructor does not try again after a failure.
    FFinished = true;
    // Input that ended on a block boundary leaves nothing pending and adds no block.
    if (FPending > 0) EncryptAndWrite(FPending, true);
    FPending = 0;
}

std::int64_t TCryptoStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == TSeekOrigin::Current) return 0;
    throw Exception(TEngineError::EncryptionOperationUnsupported);
}

TBytes DecryptBytes(std::span<const std::uint8_t> bytes, const std::shared_ptr<ICryptoTransform>& decryptor,
                    std::int32_t count) {
    TMemoryStream source(TBytes(bytes.begin(), bytes.end()));
    TCryptoStream crypto(source, decryptor, TCryptoStreamMode::Read);
    TBytes result(bytes.size() + 16);
    std::size_t done = 0;
    while (done < result.size()) {
        const std::size_t n = crypto.Read(result.data() + done, result.size() - done);
        if (n == 0) break;
        done += n;
    }
    result.resize(done);
    // A count asks for that many bytes: zeros a final block lost come back.
    if (count >= 0) {
        // If 32 bytes hold 20 of data ending in two zeros, trimming leaves 18 and a count of 20
        // restores them. The cap is the input rounded up to blocks, so a count of 100 for 16 bytes
        // gives 16.
        const std::size_t whole = (bytes.size() + 15) / 16 * 16;
        result.resize(std::min(static_cast<std::size_t>(count), whole), 0);
    }
    return result;
}

TBytes EncryptBytes(std::span<const std::uint8_t> bytes, const std::shared_ptr<ICryptoTransform>& encryptor) {
    TMemoryStream target;
    {
        TCryptoStream crypto(target, encryptor, TCryptoStreamMode::Write);
        crypto.WriteBuffer(bytes.data(), bytes.size());
        // Called outright because the destructor would swallow a failed last write.
        crypto.Finish();
    }
    return target.Data();
}

} // namespace sorvelin::engine
