#pragma once
// The stream every BIFF record writes itself to: a record header, then
// little-endian values and byte runs. The compound-file writer and the
// in-memory record writer implement it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvelin::engine {

class IDataStream {
public:
    virtual ~IDataStream() = default;

    // Record id and body size, 16 bits each.
    virtual void WriteHeader(std::uint16_t id, std::uint16_t size) = 0;
    virtual void WriteByte(std::uint8_t value) = 0;
    virtual void WriteWord(std::uint16_t value) = 0;
    virtual void WriteCardinal(std::uint32_t value) = 0;
    virtual void WriteInt(std::int32_t value) = 0;
    // The first count bytes of the array.
    virtual void Write(std::span<const std::uint8_t> data, std::int32_t count) = 0;
    // count bytes from the offset; the range must lie inside the array.
    virtual void WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
    // Bytes written so far.
    virtual std::int64_t Position() = 0;
};

} // namespace sorvelin::engine
