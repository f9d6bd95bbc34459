#pragma once
// GUID values and their text forms.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

struct TGuid {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};
    bool operator==(const TGuid&) const = default;
};

bool GuidEquals(const TGuid& a, const TGuid& b);
// "0f8fad5b-d9cb-469f-a165-70867728950e": lower case, 36 characters.
std::u16string GuidToText(const TGuid& g);
// The same inside "{" "}".
std::u16string GuidToBracedText(const TGuid& g);
// "{0F8FAD5B-D9CB-469F-A165-70867728950E}": upper case, braced, as Office writes its ids.
std::u16string GuidToUpperBracedText(const TGuid& g);
// 32 upper-case hexadecimal digits, no hyphens.
std::u16string GuidToHexText(const TGuid& g);
// "{0F8FAD5B-D9CB-469F-A165-70867728950E}", with or without braces and hyphens, either case; false
// for other text.
bool ParseGuid(std::u16string_view text, TGuid& guid);
// A new random GUID (version 4).
TGuid NewRandomGuid();

} // namespace sorvelin::engine
