#pragma once
// Two decimal digits at a time, for the formatter's hot paths. Internal to engine/formats.
#include <array>
#include <cstring>

namespace sorvelin::engine {

// "00" "01" ... "99" as 200 characters.
inline constexpr std::array<char16_t, 200> kDigitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char16_t>(u'0' + i / 10);
        pairs[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
    return pairs;
}();

// The two digits of v < 100 at w.
inline void WriteDigitPair(char16_t* w, unsigned v) {
    std::memcpy(w, kDigitPairs.data() + 2 * v, 2 * sizeof(char16_t));
}

} // namespace sorvelin::engine
