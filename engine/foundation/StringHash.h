#pragma once
// MurmurHash3, x86 32-bit variant, exactly as published. Text hashes over its
// UTF-16 code units as little-endian bytes (no terminator), seed 0; the
// function is constexpr so that string switches can use hashes as case labels.
#include <cstddef>
#include <cstdint>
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

} // namespace sorvelin::engine
