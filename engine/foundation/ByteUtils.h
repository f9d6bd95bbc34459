#pragma once
// Byte arrays: bounds-checked copies and comparisons, little-endian numbers,
// Base64 text. A bad offset or count raises ERangeError.
//
// Every record, stream and part reader takes its numbers through these: the
// reads check their bounds (they are inline, so a hot loop pays one compare),
// and TByteReader walks a body with the same checks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace sorvelin::engine {

using TBytes = std::vector<std::uint8_t>;

// Raises ERangeError: kept out of line so the checked reads stay small.
[[noreturn]] void ThrowByteRangeError();

inline void CheckByteRange(std::size_t size, std::size_t offset, std::size_t count) {
    if (offset > size || count > size - offset) ThrowByteRangeError();
}

void CopyByteRange(std::span<const std::uint8_t> source, std::size_t sourceIndex, std::span<std::uint8_t> dest,
                   std::size_t destIndex, std::size_t count);
TBytes BytesFromBuffer(const void* buffer, std::size_t count);
// Writes two 32-bit halves (low first) at the offset.
void SetInt64InBytes(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t low, std::int32_t high);

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool SameByteArrays(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// False when either range runs outside its array.
bool SameByteRange(std::span<const std::uint8_t> a, std::size_t offsetA, std::span<const std::uint8_t> b,
                   std::size_t offsetB, std::size_t count);
// Shorter first, then byte by byte: -1, 0 or 1.
int CompareByteArrays(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The unsigned number of sizeof(T) bytes at p, least significant first; no check.
template <class T> T LoadLittleEndian(const std::uint8_t* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | (static_cast<T>(p[i]) << (8 * i)));
    return v;
}
template <class T> void StoreLittleEndian(std::uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint8_t BytesToUInt8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    CheckByteRange(bytes.size(), offset, 1);
    return bytes[offset];
}
inline std::uint16_t BytesToUInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    CheckByteRange(bytes.size(), offset, 2);
    return LoadLittleEndian<std::uint16_t>(bytes.data() + offset);
}
inline std::int16_t BytesToInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(BytesToUInt16(bytes, offset));
}
inline std::uint32_t BytesToUInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    CheckByteRange(bytes.size(), offset, 4);
    return LoadLittleEndian<std::uint32_t>(bytes.data() + offset);
}
inline std::int32_t BytesToInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(BytesToUInt32(bytes, offset));
}
inline std::uint64_t BytesToUInt64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    CheckByteRange(bytes.size(), offset, 8);
    return LoadLittleEndian<std::uint64_t>(bytes.data() + offset);
}
inline std::int64_t BytesToInt64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int64_t>(BytesToUInt64(bytes, offset));
}
inline float BytesToSingle(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const std::uint32_t bits = BytesToUInt32(bytes, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
inline double BytesToDouble(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const std::uint64_t bits = BytesToUInt64(bytes, offset);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::array<std::uint8_t, 2> Int16ToBytes(std::int16_t v);
std::array<std::uint8_t, 2> UInt16ToBytes(std::uint16_t v);
std::array<std::uint8_t, 4> Int32ToBytes(std::int32_t v);
std::array<std::uint8_t, 4> UInt32ToBytes(std::uint32_t v);
std::array<std::uint8_t, 8> Int64ToBytes(std::int64_t v);
std::array<std::uint8_t, 8> UInt64ToBytes(std::uint64_t v);

// Writers: Append* grows the array, Put* overwrites bytes already there (checked).
inline void AppendUInt16(TBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendUInt32(TBytes& out, std::uint32_t v) {
    AppendUInt16(out, static_cast<std::uint16_t>(v));
    AppendUInt16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void AppendUInt64(TBytes& out, std::uint64_t v) {
    AppendUInt32(out, static_cast<std::uint32_t>(v));
    AppendUInt32(out, static_cast<std::uint32_t>(v >> 32));
}
inline void PutUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t v) {
    CheckByteRange(bytes.size(), offset, 2);
    StoreLittleEndian(bytes.data() + offset, v);
}
inline void PutUInt32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t v) {
    CheckByteRange(bytes.size(), offset, 4);
    StoreLittleEndian(bytes.data() + offset, v);
}
inline void PutUInt64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t v) {
    CheckByteRange(bytes.size(), offset, 8);
    StoreLittleEndian(bytes.data() + offset, v);
}

// Walks a body front to back; a read past its end raises ERangeError and
// leaves the position where it was.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : FBytes(bytes), FPosition(position) {}

    std::span<const std::uint8_t> Bytes() const { return FBytes; }
    std::size_t Position() const { return FPosition; }
    void Seek(std::size_t position) {
        CheckByteRange(FBytes.size(), position, 0);
        FPosition = position;
    }
    std::size_t Remaining() const { return FPosition < FBytes.size() ? FBytes.size() - FPosition : 0; }
    bool AtEnd() const { return Remaining() == 0; }
    void Need(std::size_t count) const { CheckByteRange(FBytes.size(), FPosition, count); }

    std::uint8_t UInt8() { return Advance(BytesToUInt8(FBytes, FPosition), 1); }
    std::uint16_t UInt16() { return Advance(BytesToUInt16(FBytes, FPosition), 2); }
    std::int16_t Int16() { return static_cast<std::int16_t>(UInt16()); }
    std::uint32_t UInt32() { return Advance(BytesToUInt32(FBytes, FPosition), 4); }
    std::int32_t Int32() { return static_cast<std::int32_t>(UInt32()); }
    std::uint64_t UInt64() { return Advance(BytesToUInt64(FBytes, FPosition), 8); }
    std::int64_t Int64() { return static_cast<std::int64_t>(UInt64()); }
    double Double() { return Advance(BytesToDouble(FBytes, FPosition), 8); }
    // The next count bytes, in place.
    std::span<const std::uint8_t> Take(std::size_t count) {
        Need(count);
        const auto taken = FBytes.subspan(FPosition, count);
        FPosition += count;
        return taken;
    }
    void Skip(std::size_t count) {
        Need(count);
        FPosition += count;
    }

private:
    template <class T> T Advance(T value, std::size_t size) {
        FPosition += size;
        return value;
    }
    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition;
};

// Fills a buffer of fixed size front to back; a write past its end raises
// ERangeError.
class TByteWriter {
public:
    explicit TByteWriter(std::span<std::uint8_t> bytes, std::size_t position = 0)
        : FBytes(bytes), FPosition(position) {}

    std::size_t Position() const { return FPosition; }
    void UInt8(std::uint8_t v) {
        CheckByteRange(FBytes.size(), FPosition, 1);
        FBytes[FPosition++] = v;
    }
    void UInt16(std::uint16_t v) {
        PutUInt16(FBytes, FPosition, v);
        FPosition += 2;
    }
    void UInt32(std::uint32_t v) {
        PutUInt32(FBytes, FPosition, v);
        FPosition += 4;
    }
    void UInt64(std::uint64_t v) {
        PutUInt64(FBytes, FPosition, v);
        FPosition += 8;
    }

private:
    std::span<std::uint8_t> FBytes;
    std::size_t FPosition;
};

// Standard alphabet with "=" padding, CR LF after every 76 characters (so an
// input of a multiple of 57 bytes ends with a line break).
std::u16string ToBase64Text(std::span<const std::uint8_t> bytes);

} // namespace sorvelin::engine
