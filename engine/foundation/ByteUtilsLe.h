#pragma once
// Little-endian numbers in byte arrays, checked: the reads and writes every
// record, stream and part reader and writer goes through, and a cursor that
// walks a body front to back. A read outside the array means the bytes a file
// gave are short, and raises the engine's file-invalid error; a write outside
// it is a fault of the program and raises RangeCheck.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

// Raise RangeCheck and the file-invalid error: kept out of line so the checked reads and
// writes stay small.
[[noreturn]] void ThrowByteRangeError();
[[noreturn]] void ThrowByteReadError();

inline void CheckByteRange(std::size_t size, std::size_t offset, std::size_t count) {
    if (offset > size || count > size - offset) ThrowByteRangeError();
}
inline void CheckByteRead(std::size_t size, std::size_t offset, std::size_t count) {
    if (offset > size || count > size - offset) ThrowByteReadError();
}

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
    CheckByteRead(bytes.size(), offset, 1);
    return bytes[offset];
}

inline std::uint64_t BytesToUInt64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    CheckByteRead(bytes.size(), offset, 8);
    return LoadLittleEndian<std::uint64_t>(bytes.data() + offset);
}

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

// Walks a body front to back; a read past its end raises the file-invalid
// error, or the error the caller names, and leaves the position where it was.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0,
                         void (*raise)() = ThrowByteReadError)
        : FBytes(bytes), FPosition(position), FRaise(raise) {}

    std::span<const std::uint8_t> Bytes() const { return FBytes; }
    std::size_t Position() const { return FPosition; }
    void Seek(std::size_t position) {
        if (position > FBytes.size()) Raise();
        FPosition = position;
    }
    std::size_t Remaining() const { return FPosition < FBytes.size() ? FBytes.size() - FPosition : 0; }
    bool AtEnd() const { return Remaining() == 0; }
    void Need(std::size_t count) const {
        if (FPosition > FBytes.size() || count > FBytes.size() - FPosition) Raise();
    }

    std::uint8_t UInt8() {
        Need(1);
        return Advance(BytesToUInt8(FBytes, FPosition), 1);
    }
    std::uint16_t UInt16() {
        Need(2);
        return Advance(BytesToUInt16(FBytes, FPosition), 2);
    }
    std::int16_t Int16() { return static_cast<std::int16_t>(UInt16()); }
    std::uint32_t UInt32() {
        Need(4);
        return Advance(BytesToUInt32(FBytes, FPosition), 4);
    }
    std::int32_t Int32() { return static_cast<std::int32_t>(UInt32()); }
    std::uint64_t UInt64() {
        Need(8);
        return Advance(BytesToUInt64(FBytes, FPosition), 8);
    }
    std::int64_t Int64() { return static_cast<std::int64_t>(UInt64()); }
    double Double() {
        Need(8);
        return Advance(BytesToDouble(FBytes, FPosition), 8);
    }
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
    [[noreturn]] void Raise() const {
        FRaise();
        ThrowByteReadError();
    }
    template <class T> T Advance(T value, std::size_t size) {
        FPosition += size;
        return value;
    }
    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition;
    void (*FRaise)();
};

// Fills a buffer of fixed size front to back; a write past its end raises
// RangeCheck.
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

} // namespace sorvelin::engine
