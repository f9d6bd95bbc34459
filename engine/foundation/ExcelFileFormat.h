#pragma once
// The file versions a workbook can be written as, and the empty option set of
// formula evaluation.
#include <cstdint>

namespace sorvelin::engine {

enum class TExcelFileFormat : std::int32_t { v2003, v2007, v2010, v2013, v2016, v2019 };

// The one-byte option set passed to formula evaluation; its bits belong to the evaluator.
using TEvalFlags = std::uint8_t;
inline constexpr TEvalFlags DefaultEvalFlags() {
    return 0;
}

} // namespace sorvelin::engine
