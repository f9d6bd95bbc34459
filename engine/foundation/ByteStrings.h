#pragma once
// Strings that stand in a byte array with no continuation behind them: the
// BIFF8 unicode form, which some writers cut short and which is then read for
// what it holds, and the 8-bit code-page strings of the older formats.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

class TEncoding;

// Bytes a BIFF8 string at the position takes: its count (1 or 2 bytes, none when givenCount is
// 0 or more), option byte, run-count and phonetic-size fields, characters, runs and phonetic
// block. A field with no bytes behind it counts as absent.
std::size_t ExcelStringByteSize(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                                std::int32_t givenCount = -1);
// The text of that string; a count with nothing behind it reads as an empty text, and the
// characters end where the bytes do. Returns the bytes it takes (ExcelStringByteSize).
std::size_t ReadExcelStringFromBytes(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                                     std::u16string& text, std::int32_t givenCount = -1);

// count bytes at the position in the code page of the encoding; FileInvalid past the end.
std::u16string ReadByteStringN(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t count,
                               const TEncoding& encoding);
// A code-page string after its 1- or 2-byte count; size gets the bytes it takes.
std::u16string ReadByteString(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                              const TEncoding& encoding, std::size_t* size = nullptr);

// The option byte and characters of a BIFF8 string (no count): one byte a character
// unless one is above 255.
void AppendBiff8Chars(TBytes& out, std::u16string_view text);
// The code-page string at the position (1- or 2-byte count) appended as a BIFF8 string with a 16-bit count.
void AppendByteStringAsBiff8(TBytes& out, bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                             const TEncoding& encoding);

} // namespace sorvelin::engine
