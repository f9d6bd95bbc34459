/*
 * Derives a 16-bit key, a verifier and a 16-byte array from a password, then encodes or decodes
 * bytes with that array. The encoding methods all end in EncodeAt and decoding in DecodeAt, which
 * choose the array byte from the sum of record size and stream position. No running position is
 * kept between calls, so data can be handled in any order, but a byte decodes correctly only with
 * the same sum it was encoded with.
 */
#include "engine/xls/XorEncryption.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Bound to the tables below: 15 seeds, and 15 * 7 = 105 matrix words. A larger limit would index
// past both.
constexpr std::size_t MaxPasswordLength = 15;

// Key seeds by password length (1 to 15).
constexpr std::uint16_t InitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                           0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};

// Seven words per character position, one per bit of the character's low 7 bits.
constexpr std::uint16_t XorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};

// Fills the array after the password's own bytes.
constexpr std::uint8_t PadArray[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                       0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

void CheckLength(const std::u16string& password) {
    if (password.size() > MaxPasswordLength) Raise(TEngineError::PasswordTooLong);
}

// The shift works on an int and the cast drops what leaves the low 8 bits: 0x81 rotated by 2 gives
// 0x204 | 0x02, cut to 0x06.
std::uint8_t RotateLeft(std::uint8_t value, int bits) {
    return static_cast<std::uint8_t>((value << bits) | (value >> (8 - bits)));
}

std::u16string XorEncryptionOrDefault(const std::u16string& password) {
    return password.empty() ? std::u16string(DefaultEncryptionPassword) : password;
}

} // namespace

// Starts from the seed for the length and XORs in one matrix word for each set bit, walking from
// the last character and the last word backwards. For "A" (0x41) the seed 0xE1F0 is combined with
// word 104 (0x48C4) for bit 0x40 and word 98 (0x1021) for bit 0x01, giving 0xB915.
std::uint16_t CreateXorKey(const std::u16string& password) {
    CheckLength(password);
    // There is no seed for length 0, and size() - 1 would wrap around.
    if (password.empty()) return 0;
    std::uint16_t key = InitialCode[password.size() - 1];
    std::size_t matrixIndex = 104;
    for (std::size_t i = password.size(); i-- > 0;) {
        std::uint32_t c = password[i] & 0x7F;
        for (int bit = 0; bit < 7; ++bit) {
            if (c & 0x40) key ^= XorMatrix[matrixIndex];
            c <<= 1;
            // Steps down for clear bits too, so each character keeps its own seven words. With 15
            // characters the last step wraps below 0, but only after word 0 has been used.
            --matrixIndex;
        }
    }
    return key;
}

// Takes the password's low bytes, then padding, and mixes in the low key byte at even places and
// the high one at odd places. For "A" with key 0xB915, byte 0 is 0x41 ^ 0x15 = 0x54, rotated to
// 0x51, and byte 1 is 0xBB ^ 0xB9 = 0x02, rotated to 0x08.
std::array<std::uint8_t, 16> CreateXorArray(std::uint16_t key, const std::u16string& password) {
    CheckLength(password);
    std::array<std::uint8_t, 16> result{};
    const std::size_t n = password.size();
    for (std::size_t i = 0; i < 16; ++i) {
        // The constructors replace an empty password with the default one, so for them n is at
        // least 1 and i - n at most 14, the last padding byte.
        std::uint8_t b = i < n ? static_cast<std::uint8_t>(password[i] & 0xFF) : PadArray[i - n];
        b ^= (i % 2 == 0) ? static_cast<std::uint8_t>(key & 0xFF) : static_cast<std::uint8_t>(key >> 8);
        result[i] = RotateLeft(b, 2);
    }
    return result;
}

// Nothing is verified here: the array is built from the stored key with whatever password is
// given, so a wrong one shows up only in CheckPassword.
TXorEncryption::TXorEncryption(std::uint16_t key, std::uint16_t verifier, const std::u16string& password)
    : FKey(key), FVerifier(verifier), FXorArray(CreateXorArray(key, XorEncryptionOrDefault(password))) {}

TXorEncryption::TXorEncryption(const std::u16string& password) {
    const std::u16string used = XorEncryptionOrDefault(password);
    FVerifier = PasswordVerifierHash(used);
    // The key must be set before the array, which is computed from it.
    FKey = CreateXorKey(used);
    FXorArray = CreateXorArray(FKey, used);
}

// Both 16-bit values must match. The array is left alone, so checking another password does not
// change how data is decoded.
bool TXorEncryption::CheckPassword(const std::u16string& password) {
    const std::u16string used = XorEncryptionOrDefault(password);
    return PasswordVerifierHash(used) == FVerifier && CreateXorKey(used) == FKey;
}

// XORs, then rotates left by 5; DecodeAt rotates by 3 more, completing the 8 bits, and XORs again.
// With array byte 0x51, plain 0x41 becomes 0x10 and is stored as 0x02; decoding turns 0x02 back
// into 0x10 and then 0x41.
std::uint8_t TXorEncryption::EncodeAt(std::uint8_t plain, std::int64_t index) const {
    return RotateLeft(static_cast<std::uint8_t>(plain ^ FXorArray[static_cast<std::size_t>(index & 15)]), 5);
}

std::uint8_t TXorEncryption::DecodeAt(std::uint8_t stored, std::int64_t index) const {
    return static_cast<std::uint8_t>(RotateLeft(stored, 3) ^ FXorArray[static_cast<std::size_t>(index & 15)]);
}

// The result is as long as the source, with zeros outside the decoded range. It must not be the
// vector the source views, because assign overwrites it before the first byte is read.
void TXorEncryption::Decode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                            std::vector<std::uint8_t>& result, std::int32_t recordSize, std::int32_t count,
                            std::int64_t position) {
    result.assign(source.size(), 0);
    if (startIndex < 0 || count <= 0 || static_cast<std::size_t>(startIndex) >= source.size()) return;
    const std::size_t end = std::min(source.size(), static_cast<std::size_t>(startIndex) + count);
    // The position belongs to the byte at startIndex, not to source[0]. With record size 20 and
    // position 100, that byte has index 120 and uses array byte 120 & 15 = 8.
    const std::int64_t first = recordSize + position;
    for (std::size_t i = startIndex; i < end; ++i)
        result[i] = DecodeAt(source[i], first + static_cast<std::int64_t>(i - startIndex));
}

void TXorEncryption::Encode(std::span<const std::uint8_t> source, std::int32_t startIndex,
                            std::vector<std::uint8_t>& result, std::int32_t recordSize, std::int32_t count,
                            std::int64_t position) {
    result.assign(source.size(), 0);
    if (startIndex < 0 || count <= 0 || static_cast<std::size_t>(startIndex) >= source.size()) return;
    const std::size_t end = std::min(source.size(), static_cast<std::size_t>(startIndex) + count);
    // Must stay the same formula as in Decode, or encoded data would not decode.
    const std::int64_t first = recordSize + position;
    for (std::size_t i = startIndex; i < end; ++i)
        result[i] = EncodeAt(source[i], first + static_cast<std::int64_t>(i - startIndex));
}

std::uint8_t TXorEncryption::EncodeByte(std::uint8_t value, std::int32_t recordSize, std::int64_t position) {
    return EncodeAt(value, recordSize + position);
}

// The low byte takes the lower index, which matches little-endian storage: for 0x1234, 0x34 is
// encoded at first and 0x12 at first + 1.
std::uint16_t TXorEncryption::EncodeWord(std::uint16_t value, std::int32_t recordSize, std::int64_t position) {
    const std::int64_t first = recordSize + position;
    return static_cast<std::uint16_t>(EncodeAt(static_cast<std::uint8_t>(value), first) |
                                      (EncodeAt(static_cast<std::uint8_t>(value >> 8), first + 1) << 8));
}

std::uint32_t TXorEncryption::EncodeCardinal(std::uint32_t value, std::int32_t recordSize, std::int64_t position) {
    const std::int64_t first = recordSize + position;
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i)
        result |= static_cast<std::uint32_t>(EncodeAt(static_cast<std::uint8_t>(value >> (8 * i)), first + i))
                  << (8 * i);
    return result;
}

// Encodes in place, so the plain bytes are gone afterwards. A length of zero or less changes
// nothing.
void TXorEncryption::EncodeMem(void* buffer, std::int32_t length, std::int32_t recordSize, std::int64_t position) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::int64_t first = recordSize + position;
    for (std::int32_t i = 0; i < length; ++i)
        bytes[i] = EncodeAt(bytes[i], first + i);
}

// Two bytes of record id, two of body length (6), then three little-endian words: zero, the key
// and the verifier. The 10 bytes must agree with FilePassRecordLen.
std::vector<std::uint8_t> TXorEncryption::GetFilePassRecord() {
    return {0x2F,
            0x00,
            0x06,
            0x00,
            0x00,
            0x00,
            static_cast<std::uint8_t>(FKey & 0xFF),
            static_cast<std::uint8_t>(FKey >> 8),
            static_cast<std::uint8_t>(FVerifier & 0xFF),
            static_cast<std::uint8_t>(FVerifier >> 8)};
}

} // namespace sorvelin::engine
