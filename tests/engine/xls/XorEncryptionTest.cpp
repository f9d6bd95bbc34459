/*
 * Checks XOR password encryption for xls from the bare hash functions up to a reopened engine.
 * Verifier, key and pad array are compared with fixed values first, then a TXorEncryption built
 * from a password must undo its own encoding at several stream positions. Last, the record bytes
 * one engine writes are parsed by TFilePassRecord, which creates a second engine that must accept
 * the same password.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/DevuRerException.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/XorEncryption.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

using sorvelin::engine::test::AdapterError;

namespace {} // namespace

TEST(XorEncryption, PasswordFunctionsGiveTheStandardValues) {
    struct Case {
        std::u16string password;
        std::uint16_t verifier;
    };
    for (const Case& c : {Case{u"password", 0x83AF}, Case{u"test", 0xCBEB}, Case{u"VelvetSweatshop", 0x9A0A}}) {
        SCOPED_TRACE(std::string(c.password.begin(), c.password.end()));
        EXPECT_EQ(PasswordVerifierHash(c.password), c.verifier);
    }
    // Fifteen characters is the longest accepted password; the sixteenth makes each entry point
    // throw instead of truncating.
    EXPECT_EQ(CreateXorKey(u"123456789012345"), 0x8265);
    EXPECT_EQ(AdapterError([] { CreateXorKey(u"1234567890123456"); }), TEngineError::PasswordTooLong);
    EXPECT_EQ(AdapterError([] { PasswordVerifierHash(u"1234567890123456"); }), TEngineError::PasswordTooLong);
    EXPECT_EQ(AdapterError([] { TXorEncryption engine(u"1234567890123456"); }), TEngineError::PasswordTooLong);

    // The array pads the password: 15 characters leave one pad byte, 1 leaves 15.
    const auto unrotate = [](std::uint8_t b) { return static_cast<std::uint8_t>((b >> 2) | (b << 6)); };
    // Key 0 leaves the XOR without effect, so undoing the two-bit rotation gives back the raw
    // password or pad byte.
    const auto full = CreateXorArray(0, u"123456789012345");
    EXPECT_EQ(unrotate(full[14]), '5');
    EXPECT_EQ(unrotate(full[15]), 0xBB);
    // With key 0x1200, even indexes are XORed with the low byte 0x00 and odd ones with 0x12, so
    // 'a' at index 0 comes back unchanged.
    const auto one = CreateXorArray(0x1200, u"a");
    EXPECT_EQ(unrotate(one[0]), 'a');
    EXPECT_EQ(unrotate(one[1]), 0xBB ^ 0x12);
    EXPECT_EQ(unrotate(one[15]), 0x00 ^ 0x12);
}

TEST(XorEncryption, EncodeDecodeAndPositions) {
    TXorEncryption engine(u"secret");
    EXPECT_TRUE(engine.CheckPassword(u"secret"));
    EXPECT_FALSE(engine.CheckPassword(u"Secret"));
    EXPECT_EQ(AdapterError([&] { engine.CheckPassword(u"1234567890123456"); }), TEngineError::PasswordTooLong);

    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (std::int64_t position : {0, 1, 7, 4096, 123457}) {
        SCOPED_TRACE(position);
        std::vector<std::uint8_t> stored, back;
        engine.Encode(plain, 0, stored, 19, 19, position);
        engine.Decode(stored, 0, back, 19, 19, position);
        EXPECT_EQ(back, plain);
        // The piece-wise encoders agree with the block one.
        EXPECT_EQ(engine.EncodeByte(plain[0], 19, position), stored[0]);
        // The word is little-endian: 0x0201 holds plain[0] = 1 in its low byte and plain[1] = 2 in
        // its high byte.
        EXPECT_EQ(engine.EncodeWord(0x0201, 19, position), stored[0] | (stored[1] << 8));
        std::vector<std::uint8_t> mem = plain;
        engine.EncodeMem(mem.data(), 19, 19, position);
        EXPECT_EQ(mem, stored);
    }
    // The same bytes at another position are stored differently; only the asked range is filled.
    std::vector<std::uint8_t> at0, at5;
    engine.Encode(plain, 0, at0, 19, 19, 0);
    engine.Encode(plain, 0, at5, 19, 19, 5);
    EXPECT_NE(at0, at5);
    std::vector<std::uint8_t> part;
    // Position 4 belongs to the first encoded byte, index 4, not to the buffer start, hence the
    // match with at0[4]. Indexes 4 to 6 are written.
    engine.Encode(plain, 4, part, 19, 3, 4);
    EXPECT_EQ(part[3], 0);
    EXPECT_EQ(part[4], at0[4]);
    EXPECT_EQ(part[7], 0);

    // A FILEPASS made with the default password opens with none.
    TXorEncryption byDefault(u"");
    const auto filePass = byDefault.GetFilePassRecord();
    ASSERT_EQ(filePass.size(), 10u);
    // The first four bytes are the record header, id and length; the constructor takes the id
    // separately and only the six-byte body.
    const TFilePassRecord record(0x2F, std::vector<std::uint8_t>(filePass.begin() + 4, filePass.end()));
    auto loaded = record.CreateEngine(u"");
    EXPECT_TRUE(loaded->CheckPassword(u""));
    EXPECT_TRUE(loaded->CheckPassword(DefaultEncryptionPassword));
    EXPECT_EQ(record.XorVerifier(), 0x9A0A);
}
