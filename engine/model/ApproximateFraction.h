#pragma once
// Best rational approximations for fraction number formats, by continued fractions.
#include <cstdint>

namespace sorvelin::engine {

// The fraction nearest x whose denominator stays within maxDenominator.
void ApproximateFraction(std::int64_t maxDenominator, double x, std::int64_t& numerator, std::int64_t& denominator);
// With wholeWanted the whole part is taken out first; the sign goes to the
// whole part when it is wanted, else to the numerator.
void ApproximateMixedFraction(bool wholeWanted, std::int64_t maxDenominator, double x, std::int64_t& whole,
                              std::int64_t& numerator, std::int64_t& denominator);

} // namespace sorvelin::engine
