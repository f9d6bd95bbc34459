/*
 * Expands a double as a continued fraction until the remainder is zero or the denominator would
 * pass the limit, with a mixed form that can split off the whole part first.
 */
#include "engine/model/ApproximateFraction.h"

#include <cmath>

namespace sorvelin::engine {

void ApproximateFraction(std::int64_t maxDenominator, double x, std::int64_t& numerator, std::int64_t& denominator) {
    numerator = 1;
    denominator = 0;
    std::int64_t prevDenominator = 1;
    std::int64_t prevNumerator = 0;
    double e = 1;
    double f = std::fabs(x);
    if (!std::isfinite(f)) {
        numerator = 0;
        denominator = 1;
        return;
    }
    // Each step adds at least one to the denominator, so this ends within maxDenominator steps.
    for (;;) {
        // For 0.75 with a limit of 10 the passes give 0/1, 1/1 and 3/4, and then the remainder is
        // 0.
        const double r = std::fmod(f, e);
        const double q = std::floor(f / e);
        // Formed in double so that, once the denominator is above 0, a huge quotient fails the
        // limit test before it is converted to an integer.
        const double candidate = static_cast<double>(prevDenominator) + static_cast<double>(denominator) * q;
        if (candidate > static_cast<double>(maxDenominator)) break;
        const std::int64_t newNumerator = static_cast<std::int64_t>(q) * numerator + prevNumerator;
        prevNumerator = numerator;
        prevDenominator = denominator;
        numerator = newNumerator;
        denominator = static_cast<std::int64_t>(candidate);
        f = e;
        e = r;
        if (e == 0) break;
    }
    if (x < 0) numerator = -numerator;
}

void ApproximateMixedFraction(bool wholeWanted, std::int64_t maxDenominator, double x, std::int64_t& whole,
                              std::int64_t& numerator, std::int64_t& denominator) {
    const double a = std::fabs(x);
    whole = wholeWanted ? static_cast<std::int64_t>(std::floor(a)) : 0;
    ApproximateFraction(maxDenominator, wholeWanted ? a - static_cast<double>(whole) : a, numerator, denominator);
    // The fraction was built from the absolute value: -2.75 gives -2 and 3/4 with the whole part,
    // or 0 and -11/4 without.
    if (x < 0) {
        if (wholeWanted)
            whole = -whole;
        else
            numerator = -numerator;
    }
}

} // namespace sorvelin::engine
