#pragma once
// Wildcard matching of worksheet criteria: "*" any run of characters (also none),
// "?" exactly one character, "~" before "*" or "?" makes it literal. In tilde
// mode "~" makes any following character literal and a final "~" is dropped.
// Literal characters compare under a comparison mode (3: case ignored, user locale).
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

// 0-based position of the first match at or after start, -1 when none; the match
// need not reach the end of the text. Tilde mode. A pattern that starts with "*",
// is empty or only stars reports 0.
int32_t WildcardIndexOf(std::u16string_view pattern, std::u16string_view text, int32_t start, int32_t mode);

// True when the whole text matches the pattern.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view text, int32_t mode, bool tildeMode);

} // namespace sorvelin::engine
