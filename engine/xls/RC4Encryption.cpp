/*
 * Encrypts and decrypts workbook data with RC4, using a fresh key for each 1024-byte block of the
 * stream. The common engine turns a stream position into a block and an offset, skips key stream
 * up to that offset and calls InitBlockKey of the concrete scheme whenever the block changes. One
 * scheme derives block keys with MD5, the other through TXls2003EncryptionKey. CheckPassword or
 * CreateForPassword has to run before data is processed, because they set up the password material
 * that InitBlockKey reads. GetFilePassRecord then stores the salt and verifier that let a reader
 * test a password.
 */
#include "engine/xls/RC4Encryption.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xls/EncryptionFactory.h"
#include "engine/xls/Md5Stream.h"
#include "engine/xls/XorEncryption.h"

namespace sorvelin::engine {

namespace {

constexpr std::int64_t BlockBytes = 1024;
constexpr std::size_t MaxRC4PasswordLength = 15;
constexpr char16_t ProviderName[] = u"Microsoft Enhanced Cryptographic Provider v1.0";

// An empty password stands for the default one, both when checking and when creating, so the two
// sides derive the same key.
std::u16string OrDefault(const std::u16string& password) {
    return password.empty() ? std::u16string(DefaultEncryptionPassword) : password;
}

TBytes Utf16Bytes(const std::u16string& text) {
    TBytes bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        AppendUInt16(bytes, c);
    }
    return bytes;
}

// The block number as the four bytes that enter the key hash; their order is part of the key.
std::array<std::uint8_t, 4> BlockNumber(std::int32_t block) {
    return UInt32ToBytes(static_cast<std::uint32_t>(block));
}

// Writes the low byte first and drops whatever lies above size bytes: 0x6801 in 4 bytes becomes 01
// 68 00 00.
void Put(TBytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(TBytes& bytes, const TBytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

TBytes Random(std::int32_t count) {
    return GetEncryptionFactory().GetRandomBytes(count);
}

} // namespace

// ---- TDevuRerRC4 ----

void TDevuRerRC4::SetKey(const std::uint8_t* key, std::size_t length) {
    // The key schedule starts from the identity permutation, so nothing of an earlier key survives
    // a new SetKey.
    for (std::size_t i = 0; i < 256; ++i)
        FState[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // The key repeats when shorter than 256 bytes; the length test avoids a modulo by zero for
        // an empty key. The sum wraps at 256 through the cast.
        j = static_cast<std::uint8_t>(j + FState[i] + (length ? key[i % length] : 0));
        std::swap(FState[i], FState[j]);
    }
    FI = 0;
    FJ = 0;
}

// XORs the key stream into the buffer, so the same call encrypts and decrypts. A null buffer only
// moves the key stream on by count bytes.
void TDevuRerRC4::Process(std::uint8_t* buffer, std::size_t index, std::size_t count) {
    std::uint8_t i = FI, j = FJ;
    for (std::size_t n = 0; n < count; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + FState[i]);
        std::swap(FState[i], FState[j]);
        if (buffer) buffer[index + n] ^= FState[static_cast<std::uint8_t>(FState[i] + FState[j])];
    }
    FI = i;
    FJ = j;
}

// ---- TRC4EncryptionEngine ----

void TRC4EncryptionEngine::Process(std::uint8_t* buffer, std::size_t count, std::int64_t position) {
    // A negative position would give a wrong block and offset in the divisions below.
    if (position < 0) Raise(TEngineError::AdapterInternalError);
    const std::int64_t start = position;
    const std::int64_t block = position / BlockBytes;
    // Going forward inside the current block needs no new key: only the bytes between the last end
    // and the new position are skipped, such as record headers that stay unencrypted.
    if (block == FCurrentBlock && position >= FLastPosition) {
        FRC4.Process(nullptr, 0, static_cast<std::size_t>(position - FLastPosition));
    } else {
        // A new block, or a step back inside one: key the block again from its start.
        FCurrentBlock = block;
        InitBlockKey(static_cast<std::int32_t>(block));
        FRC4.Process(nullptr, 0, static_cast<std::size_t>(position % BlockBytes));
    }
    std::size_t done = 0;
    std::size_t left = count;
    // Splits data that reaches the block end. For position 1000 and count 100, the first 24 bytes
    // finish block 0, then block 1 is keyed for the other 76. Data ending exactly at 1024 also
    // keys block 1, so the state fits a next call at 1024.
    while ((position + static_cast<std::int64_t>(left)) / BlockBytes != FCurrentBlock) {
        const auto head = static_cast<std::size_t>(BlockBytes - position % BlockBytes);
        FRC4.Process(buffer, done, head);
        done += head;
        left -= head;
        position += static_cast<std::int64_t>(head);
        ++FCurrentBlock;
        InitBlockKey(static_cast<std::int32_t>(FCurrentBlock));
    }
    FRC4.Process(buffer, done, left);
    // Counted from start, because position has moved on in the loop.
    FLastPosition = start + static_cast<std::int64_t>(count);
}

// The result gets the size of source, with zeros outside the decoded range; a bad start or count
// leaves it all zero. The position belongs to the byte at startIndex, not to the first byte of
// source. Source must not view result, which is overwritten first.
void TRC4EncryptionEngine::Decode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                                  std::vector<std::uint8_t>& result, std::int32_t, std::int32_t count,
                                  std::int64_t position) {
    result.assign(source.size(), 0);
    if (startIndex < 0 || count <= 0 || static_cast<std::size_t>(startIndex) >= source.size()) return;
    const std::size_t n =
        std::min(source.size() - static_cast<std::size_t>(startIndex), static_cast<std::size_t>(count));
    std::memcpy(result.data() + startIndex, source.data() + startIndex, n);
    Process(result.data() + startIndex, n, position);
}

// RC4 is its own inverse, so encoding is the same operation as decoding.
void TRC4EncryptionEngine::Encode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                                  std::vector<std::uint8_t>& result, std::int32_t recordSize, std::int32_t count,
                                  std::int64_t position) {
    Decode(source, startIndex, result, recordSize, count, position);
}

std::uint8_t TRC4EncryptionEngine::EncodeByte(std::uint8_t value, std::int32_t, std::int64_t position) {
    Process(&value, 1, position);
    return value;
}

// Goes through the byte form, so that the key stream meets the bytes in file order.
std::uint16_t TRC4EncryptionEngine::EncodeWord(std::uint16_t value, std::int32_t, std::int64_t position) {
    auto bytes = UInt16ToBytes(value);
    Process(bytes.data(), 2, position);
    return BytesToUInt16(bytes, 0);
}

std::uint32_t TRC4EncryptionEngine::EncodeCardinal(std::uint32_t value, std::int32_t, std::int64_t position) {
    std::array<std::uint8_t, 4> bytes = UInt32ToBytes(value);
    Process(bytes.data(), 4, position);
    return BytesToUInt32(bytes, 0);
}

void TRC4EncryptionEngine::EncodeMem(void* buffer, std::int32_t length, std::int32_t, std::int64_t position) {
    if (length > 0) Process(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(length), position);
}

// ---- TStandardEncryption ----

TStandardEncryption::TStandardEncryption(TBytes salt, TBytes encryptedVerifier, TBytes encryptedVerifierHash)
    : FSalt(std::move(salt)), FEncryptedVerifier(std::move(encryptedVerifier)),
      FEncryptedVerifierHash(std::move(encryptedVerifierHash)) {
    // Later code copies these with fixed sizes: the record length of 54 is 6 bytes of version
    // fields plus three times 16.
    if (FSalt.size() != 16 || FEncryptedVerifier.size() != 16 || FEncryptedVerifierHash.size() != 16)
        RaiseFileInvalid();
}

// Only the first 5 bytes of the password hash go on, joined with the salt 16 times: 16 * 21 = 336
// bytes are hashed into FH1. A password over 15 characters raises instead of failing the check.
void TStandardEncryption::DeriveH1(const std::u16string& password) {
    if (password.size() > MaxRC4PasswordLength) Raise(TEngineError::PasswordTooLong);
    const auto h0 = TMd5Stream::Hash(Utf16Bytes(password));
    TMd5Stream md5;
    for (int i = 0; i < 16; ++i) {
        md5.Write(h0.data(), 5);
        md5.Write(FSalt.data(), FSalt.size());
    }
    FH1 = md5.Finish();
}

void TStandardEncryption::InitBlockKey(std::int32_t block) {
    // The block key is the MD5 of 5 bytes of FH1 followed by the 4-byte block number; all 16 bytes
    // of the digest are used.
    std::uint8_t input[9];
    std::memcpy(input, FH1.data(), 5);
    const auto number = BlockNumber(block);
    std::memcpy(input + 5, number.data(), 4);
    const auto key = TMd5Stream::Hash(input);
    FRC4.SetKey(key.data(), key.size());
}

// Replaces the key material even when the password turns out wrong, so the last password checked
// is the one that later data is processed with.
bool TStandardEncryption::CheckPassword(const std::u16string& password) {
    DeriveH1(OrDefault(password));
    ResetBlock();
    InitBlockKey(0);
    TBytes verifier = FEncryptedVerifier;
    TBytes hash = FEncryptedVerifierHash;
    // Verifier and hash share one run of the block 0 key stream: bytes 0 to 15, then 16 to 31.
    // Swapping the calls would break the check.
    FRC4.Process(verifier.data(), 0, verifier.size());
    FRC4.Process(hash.data(), 0, hash.size());
    // The verifier has used up key stream outside Process's position tracking, so the block must
    // be keyed again before data.
    ResetBlock();
    const auto expected = TMd5Stream::Hash(verifier);
    return std::equal(expected.begin(), expected.end(), hash.begin());
}

std::unique_ptr<TStandardEncryption> TStandardEncryption::CreateForPassword(const std::u16string& password) {
    // The random bytes serve as the already encrypted verifier; decrypting them gives the plain
    // one. The zero bytes only satisfy the size check until the hash is known.
    auto engine = std::make_unique<TStandardEncryption>(Random(16), Random(16), TBytes(16));
    engine->DeriveH1(OrDefault(password));
    engine->InitBlockKey(0);
    TBytes verifier = engine->FEncryptedVerifier;
    engine->FRC4.Process(verifier.data(), 0, verifier.size());
    const auto hash = TMd5Stream::Hash(verifier);
    engine->FEncryptedVerifierHash.assign(hash.begin(), hash.end());
    // Continues the key stream right after the verifier, as CheckPassword expects.
    engine->FRC4.Process(engine->FEncryptedVerifierHash.data(), 0, 16);
    engine->ResetBlock();
    return engine;
}

std::vector<std::uint8_t> TStandardEncryption::GetFilePassRecord() {
    TBytes record;
    Put(record, 0x2F, 2);
    Put(record, 54, 2);
    Put(record, 1, 2); // RC4
    Put(record, 1, 2); // major
    Put(record, 1, 2); // minor
    Append(record, FSalt);
    Append(record, FEncryptedVerifier);
    Append(record, FEncryptedVerifierHash);
    return record;
}

// ---- TStrongEncryption ----

TStrongEncryption::TStrongEncryption(std::int32_t keyBits, TBytes salt, TBytes encryptedVerifier,
                                     TBytes encryptedVerifierHash) {
    // A key size outside 40 to 128 bits falls back to 40.
    if (keyBits < 40 || keyBits > 128) keyBits = 40;
    if (salt.size() != 16 || encryptedVerifier.size() != 16 || encryptedVerifierHash.size() != 20) RaiseFileInvalid();
    FKey = std::make_unique<TXls2003EncryptionKey>(std::move(salt), keyBits / 8);
    FVerifier = std::make_unique<TXls2003EncryptionVerifier>();
    FVerifier->EncryptedVerifier = std::move(encryptedVerifier);
    FVerifier->EncryptedVerifierHash = std::move(encryptedVerifierHash);
}

void TStrongEncryption::InitBlockKey(std::int32_t block) {
    const auto number = BlockNumber(block);
    // FKey must already hold the password, set through SetKeyPassword.
    FKey->DeriveKey(number);
    // A 40-bit key is used as 128 bits, the last 88 of them zero: that is how
    // the files of other programs are keyed.
    const auto used = static_cast<std::size_t>(std::min<std::int32_t>(FKey->KeySizeBytes, 20));
    std::uint8_t key[20] = {};
    std::memcpy(key, FKey->Key.data(), std::min(used, FKey->Key.size()));
    FRC4.SetKey(key, used == 5 ? 16 : used);
}

bool TStrongEncryption::CheckPassword(const std::u16string& password) {
    SetKeyPassword(OrDefault(password), *FKey);
    ResetBlock();
    InitBlockKey(0);
    TBytes verifier = FVerifier->EncryptedVerifier;
    TBytes hash = FVerifier->EncryptedVerifierHash;
    FRC4.Process(verifier.data(), 0, verifier.size());
    FRC4.Process(hash.data(), 0, hash.size());
    ResetBlock();
    // Compares whole hashes, 20 bytes on the stored side.
    return FKey->HashBytes(verifier) == hash;
}

std::unique_ptr<TStrongEncryption> TStrongEncryption::CreateForPassword(const std::u16string& password,
                                                                        std::int32_t keyBits) {
    auto engine = std::make_unique<TStrongEncryption>(keyBits, Random(16), Random(16), TBytes(20));
    SetKeyPassword(OrDefault(password), *engine->FKey);
    engine->InitBlockKey(0);
    TBytes verifier = engine->FVerifier->EncryptedVerifier;
    engine->FRC4.Process(verifier.data(), 0, verifier.size());
    TBytes& hash = engine->FVerifier->EncryptedVerifierHash;
    // The reference fills the engine's own field: first with the plain hash, then encrypted in
    // place by the key stream following the verifier.
    hash = engine->FKey->HashBytes(verifier);
    engine->FRC4.Process(hash.data(), 0, hash.size());
    engine->ResetBlock();
    return engine;
}

std::vector<std::uint8_t> TStrongEncryption::GetFilePassRecord() {
    TBytes body;
    Put(body, 1, 2);      // RC4
    Put(body, 4, 2);      // major
    Put(body, 2, 2);      // minor
    Put(body, 4, 4);      // flags
    // Counts eight 4-byte fields and the provider name with its closing null: 32 + 47 * 2 = 126.
    Put(body, 126, 4);    // header size
    Put(body, 4, 4);      // header flags: CryptoAPI
    Put(body, 0, 4);      // size extra
    Put(body, 0x6801, 4); // RC4
    Put(body, 0x8004, 4); // SHA-1
    Put(body, static_cast<std::uint32_t>(FKey->KeySizeBytes * 8), 4);
    Put(body, 1, 4); // provider type
    Put(body, 0, 4);
    Put(body, 0, 4);
    Append(body, Utf16Bytes(std::u16string(ProviderName) + u'\0'));
    Put(body, 16, 4);
    Append(body, FKey->Salt);
    Append(body, FVerifier->EncryptedVerifier);
    Put(body, 20, 4);
    Append(body, FVerifier->EncryptedVerifierHash);
    TBytes record;
    Put(record, 0x2F, 2);
    Put(record, static_cast<std::uint32_t>(body.size()), 2);
    Append(record, body);
    // 4 bytes of record header, 14 up to the header size, 126 of header and 60 of salt, verifier
    // and hash with their two lengths make 204.
    if (record.size() != 204) Raise(TEngineError::InternalError);
    return record;
}

} // namespace sorvelin::engine
