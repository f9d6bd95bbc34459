#pragma once
// MurmurHash3, x86 32-bit variant, exactly as published. Text hashes over its
// UTF-16 code units as little-endian bytes (no terminator), seed 0; the
// function is constexpr so that string switches can use hashes as case labels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sorvelin::engine {

namespace detail {
constexpr std::uint32_t Rotl32(std::uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}
constexpr std::uint32_t MurmurMixBlock(std::uint32_t k) {
    k *= 0xcc9e2d51u;
    k = Rotl32(k, 15);
    return k * 0x1b873593u;
}
constexpr std::uint32_t MurmurFinish(std::uint32_t h, std::uint32_t length) {
    h ^= length;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}
} // namespace detail

constexpr std::uint32_t MurmurHashText(std::u16string_view text) {
    std::uint32_t h = 0;
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        // Two code units make one little-endian 4-byte block.
        h ^= detail::MurmurMixBlock(static_cast<std::uint32_t>(text[i]) |
                                    (static_cast<std::uint32_t>(text[i + 1]) << 16));
        h = detail::Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    if (i < n) h ^= detail::MurmurMixBlock(text[i]);
    return detail::MurmurFinish(h, static_cast<std::uint32_t>(n * 2));
}

// Over `count` bytes of a buffer with the given seed.
std::uint32_t MurmurHashBytes(const void* buffer, std::size_t count, std::uint32_t seed);

// Combines hashes for dictionary keys (never stored): starts at 17 and, value by
// value, hashes the value's 4 little-endian bytes with the running hash as seed.
std::uint32_t CombineHashes(std::span<const std::uint32_t> hashes);

// One value's hash for HashValues: integers as themselves, booleans 0 or 1,
// 64-bit integers through their 8 bytes, doubles through mantissa and exponent
// (so 0.0 and -0.0 hash alike), text through MurmurHashText.
inline std::uint32_t HashValue(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}
inline std::uint32_t HashValue(std::uint32_t v) {
    return v;
}
inline std::uint32_t HashValue(bool v) {
    return v ? 1u : 0u;
}
std::uint32_t HashValue(std::int64_t v);
std::uint32_t HashValue(double v);
inline std::uint32_t HashValue(std::u16string_view v) {
    return MurmurHashText(v);
}

// HashValues(a, b, c) = CombineHashes of HashValue(a), HashValue(b), HashValue(c).
template <class... T> std::uint32_t HashValues(const T&... values) {
    const std::uint32_t hashes[] = {HashValue(values)...};
    return CombineHashes(hashes);
}

} // namespace sorvelin::engine
