/*
 * Moves bytes between callers and seekable streams. The base class builds all-or-nothing transfers
 * and size lookup out of the virtual Read, Write and Seek, so a concrete stream may transfer less
 * than asked per call. The memory stream supplies those three over one vector and one position,
 * and that position may lie beyond the data. The free helpers validate array ranges first, then go
 * through the base interface and so work on any stream.
 */
#include "engine/foundation/Stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// The range offset .. offset + count must lie inside an array of `size` bytes.
void CheckArrayRange(std::size_t size, std::size_t offset, std::size_t count) {
    // Testing offset first keeps size - offset from wrapping below zero. With size 10 and offset
    // 8, a count of 2 passes and 3 throws. An offset equal to size is refused even for a count of
    // 0, so callers return early on empty requests.
    if (offset >= size || count > size - offset) throw EDevuRerException(TEngineError::RangeCheck);
}

} // namespace

// ---- TStream ----

std::int64_t TStream::GetSize() {
    const std::int64_t position = Seek(0, TSeekOrigin::Current);
    const std::int64_t size = Seek(0, TSeekOrigin::End);
    Seek(position, TSeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::size_t n = Read(p, count);
        // A short read just loops again; only zero bytes counts as failure. Bytes that arrived
        // earlier stay in the buffer, and the stream position stays advanced past them.
        if (n == 0) throw EDevuRerException(TEngineError::StreamReadFailed);
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::size_t n = Write(p, count);
        if (n == 0) throw EDevuRerException(TEngineError::StreamWriteFailed);
        p += n;
        count -= n;
    }
}

// ---- TMemoryStream ----

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    const auto size = static_cast<std::int64_t>(FData.size());
    // The position can exceed the size after a seek or a shrink, so this test also keeps the
    // subtraction below positive.
    if (FPosition >= size || count == 0) return 0;
    const std::size_t n = std::min(count, static_cast<std::size_t>(size - FPosition));
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto start = static_cast<std::size_t>(FPosition);
    if (count > FData.max_size() - start) throw EDevuRerException(TEngineError::StreamWriteFailed);
    // Growth zero-fills any gap: with 4 bytes held and the position at 10, writing 2 bytes makes
    // the size 12 and bytes 4 to 9 zero.
    if (start + count > FData.size()) FData.resize(start + count);
    std::memcpy(FData.data() + start, buffer, count);
    FPosition += static_cast<std::int64_t>(count);
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current)
        base = FPosition;
    else if (origin == TSeekOrigin::End)
        base = static_cast<std::int64_t>(FData.size());
    // Base is never negative, so only a positive offset can overflow, and it is tested by
    // subtraction. From the end of 10 bytes, -10 lands on 0 and -11 throws, leaving the position
    // unchanged.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
        throw EDevuRerException(TEngineError::StreamSeekOutside);
    FPosition = base + offset;
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EDevuRerException(TEngineError::RangeCheck);
    FData.resize(static_cast<std::size_t>(size));
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

// ---- helpers ----

std::size_t StreamReadBytes(TStream& stream, std::span<std::uint8_t> bytes, std::size_t offset, bool exact,
                            std::size_t count) {
    // Returning before the range check lets an empty array or an offset at its end pass when
    // nothing is requested.
    if (count == 0) return 0;
    CheckArrayRange(bytes.size(), offset, count);
    if (exact) {
        stream.ReadBuffer(bytes.data() + offset, count);
        return count;
    }
    const std::size_t n = stream.Read(bytes.data() + offset, count);
    if (n == 0) throw EDevuRerException(TEngineError::StreamEnded, FormatMessage(TEngineError::StreamEnded, {count}));
    return n;
}

void StreamReadBytesExact(TStream& stream, std::span<std::uint8_t> bytes, std::size_t offset, std::size_t count) {
    StreamReadBytes(stream, bytes, offset, true, count);
}

void StreamWriteBytes(TStream& stream, std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count) {
    if (count == 0) return;
    CheckArrayRange(bytes.size(), offset, count);
    stream.WriteBuffer(bytes.data() + offset, count);
}

void CopyStreamContent(TStream& source, TStream& target) {
    std::array<std::uint8_t, 4095> buffer;
    for (;;) {
        const std::size_t n = source.Read(buffer.data(), buffer.size());
        // Short reads do not end the copy; only an empty one does. Just the n bytes read are
        // written, since the rest of the buffer is uninitialised or left from an earlier pass.
        if (n == 0) return;
        target.WriteBuffer(buffer.data(), n);
    }
}

void StreamWriteInt32(TStream& stream, std::int32_t value) {
    const auto bytes = Int32ToBytes(value);
    stream.WriteBuffer(bytes.data(), bytes.size());
}

void StreamWriteUInt8(TStream& stream, std::uint8_t value) {
    stream.WriteBuffer(&value, 1);
}

} // namespace sorvelin::engine
