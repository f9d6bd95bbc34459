#include "engine/xls/EncryptionKey.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"
#include "engine/xls/EncryptionFactory.h"

namespace sorvelin::engine {

TBytes TEncryptionKey::KeyFromHash(THashAlgorithm&, const TBytes& digest) {
    return digest;
}

TBytes TEncryptionKey::MakeIV(THashAlgorithm&, const TBytes*) {
    return {};
}

void TEncryptionKey::DeriveBaseHash() {
    std::unique_ptr<THashAlgorithm> hash = CreateHash();
    TBytes input = Salt;
    input.insert(input.end(), PasswordBytes.begin(), PasswordBytes.end());
    TBytes h = hash->ComputeHash(input);
    TBytes round(4 + h.size());
    for (std::int32_t i = 0; i < SpinCount; ++i) {
        round.resize(4 + h.size());
        round[0] = static_cast<std::uint8_t>(i);
        round[1] = static_cast<std::uint8_t>(i >> 8);
        round[2] = static_cast<std::uint8_t>(i >> 16);
        round[3] = static_cast<std::uint8_t>(i >> 24);
        std::copy(h.begin(), h.end(), round.begin() + 4);
        h = hash->ComputeHash(round);
    }
    BaseHash = std::move(h);
}

void TEncryptionKey::SetSegmentIV(std::int32_t) {}

void TEncryptionKey::DeriveKey(std::span<const std::uint8_t> blockKey) {
    std::unique_ptr<THashAlgorithm> hash = CreateHash();
    TBytes input = BaseHash;
    input.insert(input.end(), blockKey.begin(), blockKey.end());
    Key = KeyFromHash(*hash, hash->ComputeHash(input));
    IV = MakeIV(*hash, nullptr);
}

std::unique_ptr<THashAlgorithm> TEncryptionKey::CreateHash() const {
    return GetEncryptionFactory().CreateSHA(HashAlgorithm == u"SHA512" ? 512 : HashAlgorithm == u"SHA256" ? 256 : 160);
}

TBytes TEncryptionKey::HashBytes(std::span<const std::uint8_t> data) const {
    return CreateHash()->ComputeHash(data);
}

std::int32_t TEncryptionKey::HashSizeBytes() const {
    return HashAlgorithm == u"SHA512" ? 64 : HashAlgorithm == u"SHA256" ? 32 : 20;
}

bool TEncryptionVerifier::VerifyPassword(const std::u16string& password, const TAesParameters&, std::int32_t,
                                         TEncryptionKey& key) {
    SetKeyPassword(password, key);
    return true;
}

void SetKeyPassword(const std::u16string& password, TEncryptionKey& key) {
    if (password.empty()) RaiseAdapterError(52);
    if (password.size() > 255) RaiseAdapterError(53);
    key.PasswordBytes.clear();
    key.PasswordBytes.reserve(password.size() * 2);
    for (const char16_t c : password) {
        key.PasswordBytes.push_back(static_cast<std::uint8_t>(c));
        key.PasswordBytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    key.DeriveBaseHash();
}

TXls2003EncryptionKey::TXls2003EncryptionKey(TBytes salt, std::int32_t keySizeBytes) {
    Salt = std::move(salt);
    KeySizeBytes = keySizeBytes;
}

TBytes TXls2003EncryptionKey::KeyFromHash(THashAlgorithm&, const TBytes& digest) {
    return digest;
}

TBytes TXls2003EncryptionKey::MakeIV(THashAlgorithm&, const TBytes*) {
    return {};
}

} // namespace sorvelin::engine
