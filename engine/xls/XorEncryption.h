#pragma once
// The 16-bit password functions of xls XOR obfuscation.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

// The xls password verifier (also the hash protection records keep); adapter
// message 53 for a password of more than 15 characters.
std::uint16_t PasswordVerifierHash(const std::u16string& password);

} // namespace sorvelin::engine
