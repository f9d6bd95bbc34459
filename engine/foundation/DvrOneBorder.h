#pragma once
// One border line of a cell format: a line style and its colour.
#include <cstdint>

#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

struct TDvrOneBorder {
    std::int32_t Style = 0; // 0: no line
    TExcelColor Color;

    static TDvrOneBorder Create(std::int32_t style, const TExcelColor& color) { return TDvrOneBorder{style, color}; }
    // Style 0 and an all-zero colour.
    static TDvrOneBorder Init() { return TDvrOneBorder(); }

    // Two missing lines are equal whatever their colours; otherwise the styles
    // must match and the colours too, any two automatic colours counting as one.
    static bool Equals(const TDvrOneBorder& a, const TDvrOneBorder& b);
    // Consistent with Equals.
    std::int32_t GetHashCode() const;

    friend bool operator==(const TDvrOneBorder& a, const TDvrOneBorder& b) { return Equals(a, b); }
};

} // namespace sorvelin::engine
