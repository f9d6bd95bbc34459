#pragma once
// The EncryptionInfo stream of an encrypted xlsx package: how the key comes
// from the password and how the password is checked. Read in its Standard
// (binary) and Agile (XML) forms; written in the Agile form.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/ByteUtils.h"
#include "engine/xls/EncryptionKey.h"

namespace sorvelin::engine {

struct TEncryptionInfo {
    bool Agile = false;
    // Standard: the one key; Agile: the password key of the key encryptor.
    std::unique_ptr<TEncryptionKey> Key;
    std::unique_ptr<TEncryptionVerifier> Verifier;
    // The AES settings of Key.
    TAesParameters Aes;
    // Agile only: the key of the package (keyData), whose key the password unlocks.
    std::unique_ptr<TAgileEncryptionKey> PackageKey;
};

// The version pair and flags of the first 8 bytes pick the form: Standard is
// 3.2 or 4.2, Agile 4.4 with flags 0x40; anything else is EncryptionUnsupported.
// Unknown algorithms, hashes, block sizes or a salt of another length than
// declared are EncryptionUnsupported too (an unknown Standard algorithm id FileFormatUnsupported);
// truncated data or damaged XML is FileInvalid.
TEncryptionInfo ReadEncryptionInfo(std::span<const std::uint8_t> stream);
TEncryptionInfo ReadStandardEncryptionInfo(std::span<const std::uint8_t> stream);
TEncryptionInfo ReadAgileEncryptionInfo(std::span<const std::uint8_t> stream);

// Agile EncryptionInfo for a package key and a password key whose verifier
// values are given, with the data-integrity values.
struct TAgileInfoValues {
    const TAgileEncryptionKey* PackageKey = nullptr;
    const TAgileEncryptionKey* PasswordKey = nullptr;
    TBytes EncryptedHmacKey, EncryptedHmacValue;
    TBytes EncryptedVerifierHashInput, EncryptedVerifierHashValue, EncryptedKeyValue;
};
std::string BuildEncryptionXml(const TAgileInfoValues& values);
// Version 4.4, flags 0x40, then the XML padded with spaces to 4098 bytes.
TBytes BuildAgileEncryptionInfo(const TAgileInfoValues& values);

} // namespace sorvelin::engine
