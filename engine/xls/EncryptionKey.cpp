/*
 * Turns a password into cipher keys and tells whether the password fits a file's stored verifier.
 * SetKeyPassword stores the password bytes and derives the slow base hash; DeriveKey then mixes
 * that hash with a block key and lets the key class shape Key and IV through KeyFromHash and
 * MakeIV. The Standard and Agile verifiers run this path, decrypt the stored values and compare
 * hashes. Salt, hash algorithm and spin count must be in the key before SetKeyPassword, as the
 * base hash is computed there. Spun hashes are shared by all keys of the process through one cache
 * behind a mutex.
 */
#include "engine/xls/EncryptionKey.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xls/EncryptionFactory.h"

namespace sorvelin::engine {

TBytes TEncryptionKey::KeyFromHash(THashAlgorithm&, const TBytes& digest) {
    return digest;
}

TBytes TEncryptionKey::MakeIV(THashAlgorithm&, const TBytes*) {
    return {};
}

namespace {

// The base hashes spun last in this process, each by a digest of what it was spun from (hash,
// spin count, salt, password). Opening a file again with the same password, or the default
// password tried first on every open, then costs no new spin: at the largest spin count one takes
// seconds. A few are kept, and the passwords themselves never.
struct TSpunHashCache {
    std::mutex Mutex;
    std::deque<std::pair<TBytes, TBytes>> Items; // digest, base hash; the newest first
};
constexpr std::size_t MaxSpunHashes = 16;

TSpunHashCache& SpunHashCache() {
    static TSpunHashCache cache;
    return cache;
}

// The length in front keeps neighbouring fields apart: without it, salt AB with password C would
// give the same bytes as salt A with password BC, and two different keys would share one cache
// entry.
void PutLengthAndBytes(TBytes& out, std::span<const std::uint8_t> bytes) {
    AppendUInt32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

void TEncryptionKey::DeriveBaseHash() {
    // Only the password is compared here, so whoever fills the Spun fields must have used this
    // key's salt, hash algorithm and spin count. This way out neither reads nor fills the shared
    // cache.
    if (!SpunBaseHash.empty() && PasswordBytes == SpunPasswordBytes) {
        BaseHash = SpunBaseHash;
        return;
    }
    TBytes spunFrom;
    const std::u16string_view algorithm = HashAlgorithm;
    // The text and the spin count go in as they lie in memory. Their byte order does not matter,
    // because the digest is compared only within this process.
    PutLengthAndBytes(spunFrom, std::span(reinterpret_cast<const std::uint8_t*>(algorithm.data()),
                                          algorithm.size() * sizeof(char16_t)));
    PutLengthAndBytes(spunFrom, std::span(reinterpret_cast<const std::uint8_t*>(&SpinCount), sizeof SpinCount));
    PutLengthAndBytes(spunFrom, Salt);
    PutLengthAndBytes(spunFrom, PasswordBytes);
    // SHA-256 serves as the lookup key whatever HashAlgorithm says; it has no part in the base
    // hash itself.
    const TBytes digest = GetEncryptionFactory().CreateSHA(256)->ComputeHash(spunFrom);
    TSpunHashCache& cache = SpunHashCache();
    {
        // The lock covers the search only and is released before the spin, so that other threads
        // need not wait for it. Two threads may then spin the same hash at once and both add it;
        // the two entries hold equal values.
        std::lock_guard lock(cache.Mutex);
        for (const auto& [key, hash] : cache.Items)
            if (key == digest) {
                BaseHash = hash;
                return;
            }
    }
    SpinBaseHash();
    std::lock_guard lock(cache.Mutex);
    // A hit does not move its entry to the front, so the entry dropped is the one added first, not
    // the one unused for longest. The 17th entry pushes out the oldest.
    cache.Items.emplace_front(digest, BaseHash);
    if (cache.Items.size() > MaxSpunHashes) cache.Items.pop_back();
}

// Computes the base hash without looking at the cache. With a spin count of 0 the loop does not
// run, and the result is simply the hash of salt and password.
void TEncryptionKey::SpinBaseHash() {
    std::unique_ptr<THashAlgorithm> hash = CreateHash();
    TBytes input = Salt;
    input.insert(input.end(), PasswordBytes.begin(), PasswordBytes.end());
    TBytes h = hash->ComputeHash(input);
    // Each round hashes its number and the previous hash in place: no memory per round.
    TBytes round(4 + h.size());
    // The first 4 bytes stay free for the round number; with SHA-1 the buffer is 4 + 20 = 24
    // bytes.
    std::copy(h.begin(), h.end(), round.begin() + 4);
    for (std::int32_t i = 0; i < SpinCount; ++i) {
        PutUInt32(round, 0, static_cast<std::uint32_t>(i));
        // The output lands on part of the input, so ComputeHashInto must have taken in the whole
        // buffer before it writes the result. The next round then finds the new hash already in
        // place.
        hash->ComputeHashInto(round, round.data() + 4);
    }
    BaseHash.assign(round.begin() + 4, round.end());
}

void TEncryptionKey::SetSegmentIV(std::int32_t) {}

// BaseHash is only read, so one spin serves any number of block keys. Each call replaces both Key
// and IV; a caller that needs an earlier key must copy it first.
void TEncryptionKey::DeriveKey(std::span<const std::uint8_t> blockKey) {
    std::unique_ptr<THashAlgorithm> hash = CreateHash();
    TBytes input = BaseHash;
    input.insert(input.end(), blockKey.begin(), blockKey.end());
    Key = KeyFromHash(*hash, hash->ComputeHash(input));
    IV = MakeIV(*hash, nullptr);
}

std::unique_ptr<THashAlgorithm> TEncryptionKey::CreateHash() const {
    // Keep this choice in step with HashSizeBytes, which repeats it in bytes: 512 bits are 64, 256
    // are 32 and 160 are 20.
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
    // Both checks come before the key is touched, so a refused password leaves the old password
    // bytes and base hash in place.
    if (password.empty()) Raise(TEngineError::InvalidPassword);
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 255.
    if (password.size() > 255) Raise(TEngineError::PasswordTooLong);
    key.PasswordBytes.clear();
    key.PasswordBytes.reserve(password.size() * 2);
    for (const char16_t c : password) {
        AppendUInt16(key.PasswordBytes, c);
    }
    // Reads Salt, HashAlgorithm and SpinCount as they are now; changing one of them later does not
    // renew the base hash.
    key.DeriveBaseHash();
}

// SpinCount stays 0 and HashAlgorithm empty, which makes the base hash one SHA-1 of salt and
// password.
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

// ---- AES parameters ----

TAesParameters InitAesParameters() {
    return TAesParameters{};
}

TAesParameters StandardAesParameters(TAesKeySize keySize) {
    TAesParameters result;
    result.KeySize = keySize;
    result.ChainingMode = TChainingMode::ECB;
    return result;
}

std::int32_t AesKeyBits(TAesKeySize keySize) {
    switch (keySize) {
    case TAesKeySize::Aes128:
        return 128;
    case TAesKeySize::Aes192:
        return 192;
    case TAesKeySize::Aes256:
        return 256;
    }
    // Reached only by a number cast to the enum that matches none of its names.
    Raise(TEngineError::EncryptionUnsupported);
}

std::unique_ptr<TAESEngine> CreateAESEngineFor(const TAesParameters& parameters) {
    std::unique_ptr<TAESEngine> engine = GetEncryptionFactory().CreateAESEngine();
    engine->SetKeySize(AesKeyBits(parameters.KeySize));
    engine->SetPadding(parameters.Padding);
    engine->SetMode(parameters.ChainingMode);
    return engine;
}

TBytes DecryptWithKey(const TAesParameters& parameters, const TEncryptionKey& key, std::span<const std::uint8_t> data,
                      std::int32_t count) {
    // The engine is a temporary that lives until the end of this statement, so it is still there
    // while DecryptBytes uses the decryptor made from it.
    return DecryptBytes(data, CreateAESEngineFor(parameters)->CreateDecryptor(key.Key, key.IV), count);
}

TBytes EncryptWithKey(const TAesParameters& parameters, const TEncryptionKey& key, std::span<const std::uint8_t> data) {
    return EncryptBytes(data, CreateAESEngineFor(parameters)->CreateEncryptor(key.Key, key.IV));
}

namespace {

// Cut to the size, or filled up with the pad byte the format gives.
TBytes Fit(TBytes bytes, std::int32_t size) {
    // A 20-byte SHA-1 fitted to 32 bytes gets 12 bytes of 0x36 at its end; fitted to 16 it loses
    // its last 4. A negative size gives an empty result.
    bytes.resize(static_cast<std::size_t>(std::max(size, 0)), 0x36);
    return bytes;
}

} // namespace

// ---- Standard ----

TStandardEncryptionKey::TStandardEncryptionKey(TBytes salt, std::int32_t keySizeBytes) {
    Salt = std::move(salt);
    KeySizeBytes = keySizeBytes;
    SpinCount = 50000;
    BlockSize = 16;
}

// Stretches the digest: it is XORed into two 64-byte blocks of different filler, each block is
// hashed and the results are joined. With SHA-1 that makes 40 bytes, so a 16-byte key comes from
// the first hash alone and a 32-byte key takes 12 bytes of the second.
TBytes TStandardEncryptionKey::KeyFromHash(THashAlgorithm& hash, const TBytes& digest) {
    TBytes x1(64, 0x36), x2(64, 0x5C);
    for (std::size_t i = 0; i < digest.size() && i < 64; ++i) {
        x1[i] ^= digest[i];
        x2[i] ^= digest[i];
    }
    TBytes key = hash.ComputeHash(x1);
    const TBytes second = hash.ComputeHash(x2);
    key.insert(key.end(), second.begin(), second.end());
    // The key is only ever cut, never filled up: if KeySizeBytes asks for more than the two hashes
    // give, the key stays shorter.
    key.resize(std::min(key.size(), static_cast<std::size_t>(std::max(KeySizeBytes, 0))));
    return key;
}

TBytes TStandardEncryptionKey::MakeIV(THashAlgorithm&, const TBytes*) {
    // ECB uses no IV; the zeros just have the length of one AES block.
    return TBytes(16, 0);
}

bool TStandardEncryptionVerifier::VerifyPassword(const std::u16string& password, const TAesParameters& parameters,
                                                 std::int32_t, TEncryptionKey& key) {
    SetKeyPassword(password, key);
    key.DeriveKey(TBlockKeys::Zero);
    // KeySizeBytes and the AES parameters are set separately. If they disagree, the password
    // counts as wrong before any AES engine gets a key of the wrong length.
    if (key.Key.size() != static_cast<std::size_t>(AesKeyBits(parameters.KeySize) / 8)) return false;
    const TBytes verifier = DecryptWithKey(parameters, key, EncryptedVerifier, 16);
    // The 20-byte hash is stored encrypted in whole 16-byte AES blocks, hence 32 bytes.
    const TBytes hash = DecryptWithKey(parameters, key, EncryptedVerifierHash, 32);
    // All 20 bytes of the SHA-1 must agree (zeros cut by the final block are restored).
    const TBytes expected = key.HashBytes(verifier);
    // Only the first 20 bytes are compared, as the rest is padding. The size test must come first,
    // or std::equal could read past a short result.
    return hash.size() >= expected.size() && std::equal(expected.begin(), expected.end(), hash.begin());
}

// ---- Agile ----

TAgileEncryptionKey::TAgileEncryptionKey() {
    SpinCount = 100000;
    BlockSize = 16;
    IVPerSegment = true;
}

TBytes TAgileEncryptionKey::KeyFromHash(THashAlgorithm&, const TBytes& digest) {
    return Fit(digest, KeySizeBytes);
}

// Without a block key the IV is the salt itself; with one it is the hash of salt and block key.
// Both are fitted to BlockSize, so a 20-byte SHA-1 is cut to 16.
TBytes TAgileEncryptionKey::MakeIV(THashAlgorithm& hash, const TBytes* blockKey) {
    if (!blockKey) return Fit(Salt, BlockSize);
    TBytes input = Salt;
    input.insert(input.end(), blockKey->begin(), blockKey->end());
    return Fit(hash.ComputeHash(input), BlockSize);
}

// Changes the IV alone and leaves Key as it is, so one key serves all segments while equal data in
// two segments encrypts differently.
void TAgileEncryptionKey::SetSegmentIV(std::int32_t segment) {
    const auto number = UInt32ToBytes(static_cast<std::uint32_t>(segment));
    const TBytes blockKey(number.begin(), number.end());
    IV = MakeIV(*CreateHash(), &blockKey);
}

std::unique_ptr<TAgileEncryptionKey> CreateAgileKey(const std::u16string* password, std::int32_t keySizeBytes) {
    auto key = std::make_unique<TAgileEncryptionKey>();
    key->KeySizeBytes = keySizeBytes;
    key->Salt = GetEncryptionFactory().GetRandomBytes(16);
    key->HashAlgorithm = u"SHA1";
    // Must stay last, since the base hash is computed from the salt, hash name and spin count set
    // by then.
    if (password) SetKeyPassword(*password, *key);
    return key;
}

// Derives three keys from one base hash: the first decrypts a random input, the second the stored
// hash of it, and the third the package key, which is read only once the hashes agree.
bool TAgileEncryptionVerifier::VerifyPassword(const std::u16string& password, const TAesParameters& parameters,
                                              std::int32_t packageKeySize, TEncryptionKey& key) {
    SetKeyPassword(password, key);
    key.DeriveKey(TBlockKeys::VerifierHashInput);
    const TBytes input =
        DecryptWithKey(parameters, key, EncryptedVerifierHashInput, static_cast<std::int32_t>(key.Salt.size()));
    const TBytes inputHash = key.HashBytes(input);
    key.DeriveKey(TBlockKeys::VerifierHashValue);
    const TBytes value =
        DecryptWithKey(parameters, key, EncryptedVerifierHashValue, static_cast<std::int32_t>(inputHash.size()));
    // Comparing the vectors compares their lengths too, so a value that came out short is refused.
    if (value != inputHash) return false;
    key.DeriveKey(TBlockKeys::EncryptedKeyValue);
    // The derived key decrypts its own replacement. From here Key is the package key, and another
    // DeriveKey would overwrite it; IV still holds the fitted salt until SetSegmentIV is called.
    key.Key = DecryptWithKey(parameters, key, EncryptedKeyValue, packageKeySize);
    return static_cast<std::int32_t>(key.Key.size()) == packageKeySize;
}

} // namespace sorvelin::engine
