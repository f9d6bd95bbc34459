#pragma once
// How row heights and column widths set from what the cells need are adjusted and limited.
#include <cstdint>

namespace sorvelin::engine {

struct TAutofitOptions {
    // Applied to the measured size unless it is 1 or negative.
    double Factor = 1;
    // Added after the factor.
    std::int32_t Added = 0;
    // Raised to; negative means the current size.
    std::int32_t Minimum = 0;
    // Lowered to when above 0; negative means the current size.
    std::int32_t Maximum = 0;
    // When false an autofitted row is marked custom height.
    bool KeepAutomatic = true;
    // How a merged block's missing size is given out: 0 not at all, 1..11 (see GetMergedAutofitTarget).
    std::int32_t MergedMode = 0;
};

} // namespace sorvelin::engine
