/*
 * Translates between the EncryptionInfo stream and the key and verifier objects used to check a
 * password. ReadEncryptionInfo picks the reader from the version pair; the Standard reader takes
 * fields at offsets counted from the header size, the Agile reader walks the XML elements in a
 * fixed order. Both return a TEncryptionInfo that owns its parts, and neither needs the password.
 * BuildAgileEncryptionInfo goes the other way, with values its caller has already encrypted. Bad
 * structure raises FileInvalid, and unknown choices raise an unsupported error.
 */
#include "engine/xls/EncryptionInfo.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/EncryptionFactory.h"

namespace sorvelin::engine {

namespace {

// Picks the password encryptor when reading and labels it when writing, so both sides must share
// this text.
constexpr char PasswordEncryptorUri[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// Far beyond what any writer uses, and still a bounded wait for a hostile file.
constexpr std::int64_t MaxSpinCount = 10000000;

[[noreturn]] void Unsupported() {
    Raise(TEngineError::EncryptionUnsupported);
}

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Comparing by subtraction cannot wrap, because the offset is checked first. In a 10-byte span
    // offset 8 leaves 2 bytes, so the read is refused.
    if (offset > bytes.size() || bytes.size() - offset < 4) RaiseFileInvalid();
    return BytesToUInt32(bytes, offset);
}

TBytes Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count) {
    if (offset > bytes.size() || bytes.size() - offset < count) RaiseFileInvalid();
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

std::string_view LocalName(const char* name) {
    std::string_view text(name);
    // Writers choose their own namespace prefixes, so "p:encryptedKey" and "encryptedKey" both
    // give "encryptedKey". The view points into the document's text and lives no longer than it.
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The next element child, which must have the local name; damaged XML otherwise.
pugi::xml_node Expect(pugi::xml_node node, std::string_view name) {
    // A null node, meaning the element is missing, fails like a wrong name. Nothing is searched,
    // so element order matters.
    if (!node || LocalName(node.name()) != name) RaiseFileInvalid();
    return node;
}

pugi::xml_node NextElement(pugi::xml_node node) {
    node = node.next_sibling();
    // Comments and text between elements are passed over; at the end the result is a null node,
    // which Expect refuses.
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

pugi::xml_node FirstElement(pugi::xml_node node) {
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

std::int64_t Number(pugi::xml_node node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) RaiseFileInvalid();
    const std::string_view text(attribute.value());
    // Twelve digits at most stay far below the 64-bit limit, so the sum below cannot overflow.
    // Signs and spaces are refused as non-digits.
    if (text.empty() || text.size() > 12) RaiseFileInvalid();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') RaiseFileInvalid();
        value = value * 10 + (c - '0');
    }
    return value;
}

TBytes Base64(pugi::xml_node node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) RaiseFileInvalid();
    try {
        return GetEncryptionFactory().Base64Decode(ToUtf16(attribute.value()));
    } catch (const EDevuRerException& e) {
        // The engine's own messages stand; a fault of the decoder is a damaged file.
        if (IsEngineMessage(e.Error())) throw;
        RaiseFileInvalid();
    }
}

// saltSize, blockSize, keyBits, cipherAlgorithm, cipherChaining, hashAlgorithm
// and saltValue of keyData or of the password's encryptedKey.
void ReadAgileKeyAttributes(pugi::xml_node node, TAgileEncryptionKey& key) {
    const std::int64_t saltSize = Number(node, "saltSize");
    if (Number(node, "blockSize") != 16) Unsupported();
    key.BlockSize = 16;
    const std::int64_t bits = Number(node, "keyBits");
    // Checked before the size choice below, where whatever is not 128 or 192 counts as 256.
    if (bits != 128 && bits != 192 && bits != 256) Unsupported();
    key.KeySizeBytes = static_cast<std::int32_t>(bits / 8);
    key.Aes.KeySize = bits == 128 ? TAesKeySize::Aes128 : bits == 192 ? TAesKeySize::Aes192 : TAesKeySize::Aes256;
    if (std::string_view(node.attribute("cipherAlgorithm").value()) != "AES") Unsupported();
    const std::string_view chaining(node.attribute("cipherChaining").value());
    if (chaining == "ChainingModeCBC")
        key.Aes.ChainingMode = TChainingMode::CBC;
    else if (chaining == "ChainingModeCFB")
        key.Aes.ChainingMode = TChainingMode::CFB;
    else
        Unsupported();
    const std::string_view hash(node.attribute("hashAlgorithm").value());
    if (hash != "SHA1" && hash != "SHA-1" && hash != "SHA256" && hash != "SHA512") Unsupported();
    // Kept as spelled in the file, so SHA1 and SHA-1 stay two different texts for whoever reads
    // it.
    key.HashAlgorithm = ToUtf16(hash);
    key.Salt = Base64(node, "saltValue");
    if (static_cast<std::int64_t>(key.Salt.size()) != saltSize) Unsupported();
}

TAesKeySize AesKeySizeFromAlgId(std::uint32_t id) {
    switch (id) {
    case 0x660E:
        return TAesKeySize::Aes128;
    case 0x660F:
        return TAesKeySize::Aes192;
    case 0x6610:
        return TAesKeySize::Aes256;
    default:
        Raise(TEngineError::FileFormatUnsupported);
    }
}

std::string Base64Text(std::span<const std::uint8_t> bytes) {
    // Line breaks are dropped so that each value stays one unbroken attribute. The narrowing is
    // lossless because Base64 is plain ASCII.
    std::string text;
    for (const char16_t c : ToBase64Text(bytes))
        if (c != u'\r' && c != u'\n') text.push_back(static_cast<char>(c));
    return text;
}

void KeyAttributes(std::string& xml, const TAgileEncryptionKey& key) {
    const auto number = [&](const char* name, std::int64_t value) {
        xml += std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
    };
    number("saltSize", static_cast<std::int64_t>(key.Salt.size()));
    number("blockSize", key.BlockSize);
    number("keyBits", static_cast<std::int64_t>(key.KeySizeBytes) * 8);
    number("hashSize", key.HashSizeBytes());
    xml += " cipherAlgorithm=\"AES\"";
    if (key.Aes.ChainingMode == TChainingMode::CBC)
        xml += " cipherChaining=\"ChainingModeCBC\"";
    else if (key.Aes.ChainingMode == TChainingMode::CFB)
        xml += " cipherChaining=\"ChainingModeCFB\"";
    else
        Unsupported();
    // The name is fixed, so the keys given must hash with SHA-1.
    xml += " hashAlgorithm=\"SHA1\" saltValue=\"" + Base64Text(key.Salt) + "\"";
}

} // namespace

TEncryptionInfo ReadEncryptionInfo(std::span<const std::uint8_t> stream) {
    if (stream.size() < 8) RaiseFileInvalid();
    const std::uint16_t major = BytesToUInt16(stream, 0);
    const std::uint16_t minor = BytesToUInt16(stream, 2);
    // Bytes 04 00 02 00 give 4.2, the Standard form; 04 00 04 00 give 4.4, the Agile one.
    if ((major == 3 || major == 4) && minor == 2) return ReadStandardEncryptionInfo(stream);
    if (major == 4 && minor == 4) return ReadAgileEncryptionInfo(stream);
    Unsupported();
}

TEncryptionInfo ReadStandardEncryptionInfo(std::span<const std::uint8_t> stream) {
    if (U32(stream, 4) == 0x10) Unsupported(); // external encryption
    const std::uint32_t headerSize = U32(stream, 8);
    // The header starts at byte 12, and 20 bytes are the least that reach the end of the key size
    // at 28 to 31. The upper bound keeps the offsets built on h small.
    if (headerSize < 20 || headerSize > stream.size()) RaiseFileInvalid();
    const std::size_t h = headerSize;
    TEncryptionInfo info;
    const TAesKeySize size = AesKeySizeFromAlgId(U32(stream, 20));
    const std::uint32_t keyBits = U32(stream, 28);
    if (keyBits != static_cast<std::uint32_t>(AesKeyBits(size))) Unsupported();
    // The verifier part follows the header, beginning with the salt size. For a 32-byte header
    // that is byte 44, with the salt at 48, the encrypted verifier at 64, the hash size at 80 and
    // the encrypted hash at 84 to 115.
    if (U32(stream, 12 + h) != 16) Unsupported();
    auto key =
        std::make_unique<TStandardEncryptionKey>(Slice(stream, 16 + h, 16), static_cast<std::int32_t>(keyBits / 8));
    auto verifier = std::make_unique<TStandardEncryptionVerifier>();
    verifier->EncryptedVerifier = Slice(stream, 32 + h, 16);
    verifier->VerifierHashSize = static_cast<std::int32_t>(U32(stream, 48 + h));
    verifier->EncryptedVerifierHash = Slice(stream, 52 + h, 32);
    info.Aes = StandardAesParameters(size);
    info.Key = std::move(key);
    info.Verifier = std::move(verifier);
    return info;
}

TEncryptionInfo ReadAgileEncryptionInfo(std::span<const std::uint8_t> stream) {
    // U32 also proves that 8 bytes are there, which the version checks and the skip to the XML
    // rely on.
    if (U32(stream, 4) != 0x40) Unsupported();
    if (BytesToUInt16(stream, 0) != 4 || BytesToUInt16(stream, 2) != 4) Unsupported();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(stream.data() + 8, stream.size() - 8, pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) RaiseFileInvalid();
    const pugi::xml_node encryption = Expect(FirstElement(document), "encryption");
    const pugi::xml_node keyData = Expect(FirstElement(encryption), "keyData");
    pugi::xml_node next = NextElement(keyData);
    // The element is optional: without it keyEncryptors has to follow keyData at once.
    if (next && LocalName(next.name()) == "dataIntegrity") next = NextElement(next); // its HMAC is not checked
    const pugi::xml_node encryptors = Expect(next, "keyEncryptors");
    pugi::xml_node encryptor = Expect(FirstElement(encryptors), "keyEncryptor");
    // Other encryptors, such as certificate ones, may come first; the uri decides, not the
    // position.
    while (encryptor && std::string_view(encryptor.attribute("uri").value()) != PasswordEncryptorUri)
        encryptor = NextElement(encryptor);
    if (!encryptor) Unsupported(); // no password key encryptor (a certificate only)
    const pugi::xml_node encryptedKey = Expect(FirstElement(encryptor), "encryptedKey");

    TEncryptionInfo info;
    info.Agile = true;
    auto packageKey = std::make_unique<TAgileEncryptionKey>();
    ReadAgileKeyAttributes(keyData, *packageKey);
    auto passwordKey = std::make_unique<TAgileEncryptionKey>();
    // The spin count is read from encryptedKey alone, so it stays out of the shared attribute
    // reader. The limit also makes the cast to 32 bits exact.
    const std::int64_t spins = Number(encryptedKey, "spinCount");
    if (spins > MaxSpinCount) Unsupported();
    passwordKey->SpinCount = static_cast<std::int32_t>(spins);
    ReadAgileKeyAttributes(encryptedKey, *passwordKey);
    auto verifier = std::make_unique<TAgileEncryptionVerifier>();
    verifier->EncryptedVerifierHashInput = Base64(encryptedKey, "encryptedVerifierHashInput");
    verifier->EncryptedVerifierHashValue = Base64(encryptedKey, "encryptedVerifierHashValue");
    verifier->EncryptedKeyValue = Base64(encryptedKey, "encryptedKeyValue");
    // Copied before the move on the next line, which leaves passwordKey null.
    info.Aes = passwordKey->Aes;
    info.Key = std::move(passwordKey);
    info.Verifier = std::move(verifier);
    info.PackageKey = std::move(packageKey);
    return info;
}

// Both key pointers must be set. Values are numbers, fixed names or Base64, so nothing needs XML
// escaping. The element order is the one ReadAgileEncryptionInfo expects.
std::string BuildEncryptionXml(const TAgileInfoValues& values) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
                      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"><keyData";
    KeyAttributes(xml, *values.PackageKey);
    xml += "/><dataIntegrity encryptedHmacKey=\"" + Base64Text(values.EncryptedHmacKey) + "\" encryptedHmacValue=\"" +
           Base64Text(values.EncryptedHmacValue) + "\"/><keyEncryptors><keyEncryptor uri=\"" + PasswordEncryptorUri +
           "\"><p:encryptedKey spinCount=\"" + std::to_string(values.PasswordKey->SpinCount) + "\"";
    KeyAttributes(xml, *values.PasswordKey);
    xml += " encryptedVerifierHashInput=\"" + Base64Text(values.EncryptedVerifierHashInput) +
           "\" encryptedVerifierHashValue=\"" + Base64Text(values.EncryptedVerifierHashValue) +
           "\" encryptedKeyValue=\"" + Base64Text(values.EncryptedKeyValue) +
           "\"/></keyEncryptor></keyEncryptors></encryption>";
    return xml;
}

TBytes BuildAgileEncryptionInfo(const TAgileInfoValues& values) {
    const std::string xml = BuildEncryptionXml(values);
    TBytes stream = {4, 0, 4, 0, 0x40, 0, 0, 0};
    stream.insert(stream.end(), xml.begin(), xml.end());
    // An XML of 1200 bytes gets 2898 spaces, making 4106 bytes with the prefix; one of 4098 or
    // more is left as it is.
    if (xml.size() < 4098) stream.resize(8 + 4098, ' ');
    return stream;
}

} // namespace sorvelin::engine
