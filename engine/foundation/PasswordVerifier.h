#pragma once
// The 16-bit password verifier of xls files: the hash that protection records
// keep and that XOR obfuscation checks a password against.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

// PasswordTooLong for a password of more than 15 characters.
std::uint16_t PasswordVerifierHash(const std::u16string& password);

} // namespace sorvelin::engine
