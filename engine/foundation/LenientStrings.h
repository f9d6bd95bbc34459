#pragma once
// Strings of records that some writers cut short, read for what they hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sorvelin::engine {

// The BIFF8 unicode string with a 2-byte count at an offset of one body: a count with no bytes
// behind it reads as an empty text, and the characters end where the bytes do.
std::u16string ReadBiff8StringLenient(std::span<const std::uint8_t> bytes, std::size_t offset);

} // namespace sorvelin::engine
