/*
 * Builds the encryption state with its own password copy, unaffected by later protection changes.
 */
#include "engine/xls/EncryptionData.h"

#include "engine/xls/Protection.h"

namespace sorvelin::engine {

TEncryptionData::TEncryptionData(TProtection* protection)
    : Protection(protection), Password(protection ? protection->OpenPassword : std::u16string()) {}

} // namespace sorvelin::engine
