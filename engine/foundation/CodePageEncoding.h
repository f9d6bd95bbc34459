#pragma once
// Encodings by Windows code page number, for the 8-bit strings of older
// workbook formats and property sets.
#include <cstdint>
#include <memory>

#include "engine/foundation/Encoding.h"

namespace sorvelin::engine {

// 1252 and 1200 are the engine's own; 367 is ASCII; others go through the C
// library's converters, and a code page it does not know reads as 1252.
std::unique_ptr<TEncoding> CreateCodePageEncoding(std::int32_t codePage);

} // namespace sorvelin::engine
