/*
 * Computes the hashes that need run-time work: raw bytes with a seed, lists of hashes, and 64-bit
 * integers and doubles. Everything ends in MurmurHashBytes; the wider values are first laid out as
 * low-byte-first arrays, so the result does not depend on the machine's byte order.
 */
#include "engine/foundation/StringHash.h"

#include <cmath>

#include "engine/foundation/ByteUtilsLe.h"

namespace sorvelin::engine {

std::uint32_t MurmurHashBytes(const void* buffer, std::size_t count, std::uint32_t seed) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t h = seed;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t k = LoadLittleEndian<std::uint32_t>(p + i);
        h ^= detail::MurmurMixBlock(k);
        h = detail::Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    std::uint32_t k = 0;
    // One to three bytes may remain after the 4-byte blocks. With count 7, i is 4 and bytes 6, 5
    // and 4 are gathered through the fallthroughs, byte 4 lowest; with none left, h stays as it
    // is.
    switch (count - i) {
    case 3:
        k ^= static_cast<std::uint32_t>(p[i + 2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= static_cast<std::uint32_t>(p[i + 1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= p[i];
        h ^= detail::MurmurMixBlock(k);
    }
    return detail::MurmurFinish(h, static_cast<std::uint32_t>(count));
}

// Each hash seeds the next, so the order of the values matters; an empty list gives 17.
std::uint32_t CombineHashes(std::span<const std::uint32_t> hashes) {
    std::uint32_t h = 17;
    for (std::uint32_t v : hashes) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        h = MurmurHashBytes(bytes, 4, h);
    }
    return h;
}

std::uint32_t HashValue(std::int64_t v) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    return MurmurHashBytes(bytes, 8, 0);
}

std::uint32_t HashValue(double v) {
    // Values read from files may be infinite or not a number; they have no mantissa to scale.
    if (std::isnan(v)) return 0x7FF80000u;
    if (std::isinf(v)) return v > 0 ? 0x7FF00000u : 0xFFF00000u;
    int exponent = 0;
    const double mantissa = std::frexp(v, &exponent); // +-[0.5, 1) or 0
    // A double has 53 significant bits, so scaling by 2^53 gives a whole number and the cast loses
    // nothing: 1.0 is 0.5 with exponent 1, giving 4503599627370496 and 1.
    const auto bits = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    const std::uint32_t parts[] = {HashValue(bits), static_cast<std::uint32_t>(exponent)};
    return CombineHashes(parts);
}

} // namespace sorvelin::engine
