#include "engine/foundation/BufferedStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

// ---- TBufferedReadStream ----

TBufferedReadStream::TBufferedReadStream(TStream& stream)
    : FStream(stream), FSize(stream.GetSize()), FPosition(stream.GetPosition()) {}

std::size_t TBufferedReadStream::Read(void* buffer, std::size_t count) {
    const std::size_t n = FStream.Read(buffer, count);
    FPosition += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TBufferedReadStream::Write(const void* buffer, std::size_t count) {
    // The wrapped stream moved by what it took: keep the answers to position
    // and size true, or the next query would report where the stream was.
    const std::size_t n = FStream.Write(buffer, count);
    FPosition += static_cast<std::int64_t>(n);
    FSize = std::max(FSize, FPosition);
    return n;
}

std::int64_t TBufferedReadStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == TSeekOrigin::Current) return FPosition;
    FPosition = FStream.Seek(offset, origin);
    return FPosition;
}

// ---- TBufferedWriteStream ----

TBufferedWriteStream::TBufferedWriteStream(TStream& stream)
    : FStream(stream), FSize(stream.GetSize()), FPosition(stream.GetPosition()),
      FBuffer(std::make_unique<std::array<std::uint8_t, BufferSize>>()) {}

TBufferedWriteStream::~TBufferedWriteStream() {
    // Let go because of an error (one passing, or one being handled), the bytes belong to a failed
    // write: they go nowhere, and no second failure can meet the first.
    if (std::uncaught_exceptions() > 0 || std::current_exception()) return;
    try {
        FlushBuffer();
    } catch (const Exception&) {
        // A destructor must not throw; writers that care flush explicitly.
    }
}

void TBufferedWriteStream::FlushBuffer() {
    if (FPending == 0) return;
    const std::int32_t pending = FPending;
    FPending = 0;
    FStream.WriteBuffer(FBuffer->data(), static_cast<std::size_t>(pending));
}

std::size_t TBufferedWriteStream::Read(void*, std::size_t) {
    throw Exception(TEngineError::StreamBufferInternalError);
}

std::size_t TBufferedWriteStream::Write(const void* buffer, std::size_t count) {
    const std::size_t total = count;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    if (static_cast<std::size_t>(FPending) + count >= BufferSize - 1) FlushBuffer();

    if (count > static_cast<std::size_t>(DirectWriteSize)) {
        FlushBuffer();
        FStream.WriteBuffer(p, count);
        FPosition += static_cast<std::int64_t>(count);
        // After a seek back the write may end inside the old data: the size is
        // the larger of the two ends, not the old size plus the count.
        FSize = std::max(FSize, FPosition);
        return total;
    }

    if (FPosition < FSize) {
        // Overwriting after a seek back goes straight through, up to the old end.
        FlushBuffer();
        const std::size_t n = std::min(count, static_cast<std::size_t>(FSize - FPosition));
        FStream.WriteBuffer(p, n);
        FPosition += static_cast<std::int64_t>(n);
        p += n;
        count -= n;
    }

    // A seek beyond the end leaves a gap that the wrapped stream fills: the size
    // is where this write ends.
    FSize = std::max(FSize, FPosition + static_cast<std::int64_t>(count));
    while (count > 0) {
        const std::size_t piece = std::min(count, static_cast<std::size_t>(BufferSize - FPending));
        std::memcpy(FBuffer->data() + FPending, p, piece);
        FPending += static_cast<std::int32_t>(piece);
        FPosition += static_cast<std::int64_t>(piece);
        p += piece;
        count -= piece;
        if (FPending == BufferSize) FlushBuffer();
    }
    return total;
}

std::int64_t TBufferedWriteStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    FlushBuffer();
    const std::int64_t result = FStream.Seek(offset, origin);
    switch (origin) {
    case TSeekOrigin::Beginning:
        FPosition = offset;
        break;
    case TSeekOrigin::Current:
        FPosition += offset;
        break;
    case TSeekOrigin::End:
        FPosition = FSize + offset;
        break;
    }
    return result;
}

} // namespace sorvelin::engine
