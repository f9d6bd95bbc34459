/*
 * Folds each UTF-16 unit, shifted by its position, and then the length into one 16-bit hash.
 */
#include "engine/foundation/PasswordVerifier.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::uint16_t PasswordVerifierHash(const std::u16string& password) {
    if (password.size() > 15) Raise(TEngineError::PasswordTooLong);
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < password.size(); ++i) {
        // The length limit keeps the shift within 15; "a" gives 0xC2 here and 0xCE88 at the end.
        const std::uint32_t x = static_cast<std::uint32_t>(password[i]) << (i + 1);
        hash ^= (x & 0x7FFF) | (x >> 15);
    }
    hash ^= static_cast<std::uint32_t>(password.size());
    hash ^= 0xCE4B;
    return static_cast<std::uint16_t>(hash);
}

} // namespace sorvelin::engine
