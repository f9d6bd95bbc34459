#pragma once
// Seekable byte streams with 64-bit positions: the base every engine reader
// and writer takes, a memory stream, and helpers that move byte arrays and
// small numbers through a stream. Failures raise StreamReadFailed / StreamWriteFailed
// (short reads and writes) or RangeCheck (a range outside an array).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sorvelin::engine {

enum class TSeekOrigin : std::int32_t { Beginning = 0, Current = 1, End = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Up to count bytes; the number actually read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // The number of bytes actually written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // The new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    // By default found by seeking to the end and back.
    virtual std::int64_t GetSize();

    std::int64_t GetPosition() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }

    // All count bytes or StreamReadFailed "Stream read error".
    void ReadBuffer(void* buffer, std::size_t count);
    // All count bytes or StreamWriteFailed "Stream write Error".
    void WriteBuffer(const void* buffer, std::size_t count);
};

// A stream over a growable byte array. Writing past the end grows it (a gap
// left by seeking beyond the end reads as zeros); seeking before the start
// raises StreamSeekOutside.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> data) : FData(std::move(data)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return static_cast<std::int64_t>(FData.size()); }

    // Truncates or zero-extends; the position stays where it was.
    void SetSize(std::int64_t size);
    void Clear();
    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

// Fills count bytes of `bytes` from `offset` on. Exact: reads until all have
// arrived (StreamReadFailed "Stream read error" when a read brings nothing). Not
// exact: one read, which may bring fewer; one that brings nothing raises
// StreamEnded. Returns the bytes read; a count of 0 does
// nothing. The range offset .. offset + count must lie inside the array.
std::size_t StreamReadBytes(TStream& stream, std::span<std::uint8_t> bytes, std::size_t offset, bool exact,
                            std::size_t count);
void StreamReadBytesExact(TStream& stream, std::span<std::uint8_t> bytes, std::size_t offset, std::size_t count);

// Writes count bytes of `bytes` from `offset` on; the range must lie inside the array.
void StreamWriteBytes(TStream& stream, std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count);

// Copies from the source's position to its end.
void CopyStreamContent(TStream& source, TStream& target);

// Little-endian.
void StreamWriteInt32(TStream& stream, std::int32_t value);
void StreamWriteUInt8(TStream& stream, std::uint8_t value);

} // namespace sorvelin::engine
