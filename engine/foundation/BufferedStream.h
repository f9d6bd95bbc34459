#pragma once
// Wrappers that the container readers and writers put around the streams they
// are given. The read wrapper answers position and size without asking the
// wrapped stream; the write wrapper gathers small writes into 32 KiB blocks.
// Neither owns the wrapped stream, which must outlive it.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

class TBufferedReadStream : public TStream {
public:
    // Takes the wrapped stream's size and position now; the wrapped stream must
    // not be moved by anyone else while the wrapper is in use.
    explicit TBufferedReadStream(TStream& stream);

    std::int64_t GetSize() override { return FSize; }
    std::size_t Read(void* buffer, std::size_t count) override;
    // Passed through; position and size follow what was written.
    std::size_t Write(const void* buffer, std::size_t count) override;
    // A seek of 0 from the current position costs nothing; any other is passed on.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    TStream& FStream;
    std::int64_t FSize;
    std::int64_t FPosition;
};

class TBufferedWriteStream : public TStream {
public:
    static constexpr std::int32_t BufferSize = 32768;
    // Writes longer than this bypass the buffer.
    static constexpr std::int32_t DirectWriteSize = 16384;

    explicit TBufferedWriteStream(TStream& stream);
    // Flushes. A failure then has nowhere to go: call FlushBuffer first to see it.
    ~TBufferedWriteStream() override;

    // Writes the pending bytes to the wrapped stream.
    void FlushBuffer();

    std::int64_t GetSize() override { return FSize; }
    // Always raises "Internal error": this stream only writes.
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Flushes, passes the seek on and returns the wrapped stream's answer.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    TStream& FStream;
    std::int64_t FSize;
    std::int64_t FPosition;
    std::unique_ptr<std::array<std::uint8_t, BufferSize>> FBuffer;
    std::int32_t FPending = 0;
};

} // namespace sorvelin::engine
