#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

std::uint32_t MurmurHashBytes(const void* buffer, std::size_t count, std::uint32_t seed) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t h = seed;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t k =
            p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<std::uint32_t>(p[i + 3]) << 24);
        h ^= detail::MurmurMixBlock(k);
        h = detail::Rotl32(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    std::uint32_t k = 0;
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

} // namespace sorvelin::engine
