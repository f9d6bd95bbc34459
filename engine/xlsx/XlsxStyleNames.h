/*
 * Translates between the numbers the engine stores for pattern, border and alignment styles and
 * the words a style sheet uses for them. Reading searches a table for a word and takes its
 * position, writing goes the other way through XlsxNameAt, so the order of the entries is part of
 * the data: moving one changes the meaning of stored numbers.
 */
#pragma once
// The names the styles part gives pattern styles, border styles and
// alignments, shared by its reader and its writer.
#include <array>
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

// Pattern style n (1..19) is entry n - 1.
inline constexpr std::array<std::u16string_view, 19> XlsxPatternNames = {
    u"none",     u"solid",     u"mediumGray",   u"darkGray",    u"lightGray",       u"darkHorizontal", u"darkVertical",
    u"darkDown", u"darkUp",    u"darkGrid",     u"darkTrellis", u"lightHorizontal", u"lightVertical",  u"lightDown",
    u"lightUp",  u"lightGrid", u"lightTrellis", u"gray125",     u"gray0625"};

// A border style is its position here, counted from 0, with no shift as for patterns: thin is 1
// and double is 6.
inline constexpr std::array<std::u16string_view, 14> XlsxBorderNames = {u"none",
                                                                        u"thin",
                                                                        u"medium",
                                                                        u"dashed",
                                                                        u"dotted",
                                                                        u"thick",
                                                                        u"double",
                                                                        u"hair",
                                                                        u"mediumDashed",
                                                                        u"dashDot",
                                                                        u"mediumDashDot",
                                                                        u"dashDotDot",
                                                                        u"mediumDashDotDot",
                                                                        u"slantDashDot"};

// Positions count from 0, and general at 0 is what a cell format without an alignment gets.
inline constexpr std::array<std::u16string_view, 8> XlsxHAlignNames = {
    u"general", u"left", u"center", u"right", u"fill", u"justify", u"centerContinuous", u"distributed"};
// The same word can stand elsewhere than in the horizontal table: center is 1 here and 2 there.
inline constexpr std::array<std::u16string_view, 5> XlsxVAlignNames = {u"top", u"center", u"bottom", u"justify",
                                                                       u"distributed"};

// The name at a position, or the fallback outside the table.
template <std::size_t N>
std::u16string_view XlsxNameAt(const std::array<std::u16string_view, N>& names, std::int32_t index,
                               std::u16string_view fallback) {
    // The sign is tested before the cast to an unsigned type. With the five vertical names, 4
    // gives distributed, while 5 and -1 give the fallback.
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : fallback;
}

} // namespace sorvelin::engine
