#pragma once
// Byte arrays: bounds-checked copies and comparisons, little-endian numbers,
// Base64 text. A read outside an array raises the file-invalid error (the bytes
// came short from a file); a bad offset or count to write raises RangeCheck.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvelin::engine {

using TBytes = std::vector<std::uint8_t>;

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

std::uint16_t BytesToUInt16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int16_t BytesToInt16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t BytesToUInt32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int32_t BytesToInt32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int64_t BytesToInt64(std::span<const std::uint8_t> bytes, std::size_t offset);
float BytesToSingle(std::span<const std::uint8_t> bytes, std::size_t offset);
double BytesToDouble(std::span<const std::uint8_t> bytes, std::size_t offset);

std::array<std::uint8_t, 2> Int16ToBytes(std::int16_t v);
std::array<std::uint8_t, 2> UInt16ToBytes(std::uint16_t v);
std::array<std::uint8_t, 4> Int32ToBytes(std::int32_t v);
std::array<std::uint8_t, 4> UInt32ToBytes(std::uint32_t v);
std::array<std::uint8_t, 8> Int64ToBytes(std::int64_t v);
std::array<std::uint8_t, 8> UInt64ToBytes(std::uint64_t v);

// Standard alphabet with "=" padding, CR LF after every 76 characters (so an
// input of a multiple of 57 bytes ends with a line break).
std::u16string ToBase64Text(std::span<const std::uint8_t> bytes);

} // namespace sorvelin::engine
