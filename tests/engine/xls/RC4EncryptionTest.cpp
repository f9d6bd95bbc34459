// The RC4 engines of xls files: the keystream follows the stream position and
// is keyed anew at every 1024-byte block, whatever pieces the bytes come in;
// FILEPASS records written for a password verify that password only.
#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/DevuRerException.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/RC4Encryption.h"
#include "engine/xls/XorEncryption.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;

using sorvelin::engine::test::AdapterError;

namespace {

TFilePassRecord Reloaded(TEncryptionEngine& engine) {
    const std::vector<std::uint8_t> record = engine.GetFilePassRecord();
    EXPECT_EQ(static_cast<std::int32_t>(record.size()), engine.FilePassRecordLen());
    EXPECT_EQ(record[0] | (record[1] << 8), 0x2F);
    EXPECT_EQ(static_cast<std::size_t>(record[2] | (record[3] << 8)), record.size() - 4);
    return TFilePassRecord(0x2F, std::vector<std::uint8_t>(record.begin() + 4, record.end()));
}

using Maker = std::function<std::unique_ptr<TEncryptionEngine>(const std::u16string&)>;

const Maker kStandard = [](const std::u16string& p) { return TStandardEncryption::CreateForPassword(p); };
const Maker kStrong = [](const std::u16string& p) { return TStrongEncryption::CreateForPassword(p); };

} // namespace

TEST(RC4Encryption, PiecesAtTheirPositionsMatchOnePassOverTheStream) {
    for (const Maker& make : {kStandard, kStrong}) {
        auto engine = make(u"secret");
        // One pass over 3000 bytes from position 0, as the reference.
        std::vector<std::uint8_t> plain(3000);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
        std::vector<std::uint8_t> whole;
        engine->Encode(plain, 0, whole, 0, 3000, 0);

        // Records read one after another, their 4-byte headers left out: a body
        // straddles the boundary at 1024, another ends exactly on 2048.
        auto reader = Reloaded(*engine).CreateEngine(u"secret");
        ASSERT_TRUE(reader->CheckPassword(u"secret"));
        struct Piece {
            std::int64_t at;
            std::int32_t size;
        };
        for (const Piece& p : {Piece{4, 20}, Piece{28, 1000}, Piece{1032, 1016}, Piece{2052, 948}}) {
            SCOPED_TRACE(p.at);
            std::vector<std::uint8_t> stored(whole.begin() + p.at, whole.begin() + p.at + p.size);
            std::vector<std::uint8_t> back;
            reader->Decode(stored, 0, back, p.size, p.size, p.at);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin() + p.at));
        }

        // The small encoders are the same keystream.
        auto writer = Reloaded(*engine).CreateEngine(u"secret");
        ASSERT_TRUE(writer->CheckPassword(u"secret"));
        EXPECT_EQ(writer->EncodeByte(plain[1020], 0, 1020), whole[1020]);
        EXPECT_EQ(writer->EncodeWord(static_cast<std::uint16_t>(plain[1022] | (plain[1023] << 8)), 0, 1022),
                  whole[1022] | (whole[1023] << 8));
        const std::uint32_t card =
            plain[1024] | (plain[1025] << 8) | (plain[1026] << 16) | (static_cast<std::uint32_t>(plain[1027]) << 24);
        EXPECT_EQ(writer->EncodeCardinal(card, 0, 1024) & 0xFF, whole[1024]);
        std::vector<std::uint8_t> mem(plain.begin() + 1100, plain.begin() + 1121);
        writer->EncodeMem(mem.data(), 21, 0, 1100);
        EXPECT_TRUE(std::equal(mem.begin(), mem.end(), whole.begin() + 1100));
        // Going back in the stream keys the block again instead of failing.
        std::vector<std::uint8_t> again;
        writer->Encode(plain, 10, again, 0, 5, 10);
        EXPECT_TRUE(std::equal(again.begin() + 10, again.begin() + 15, whole.begin() + 10));
        EXPECT_EQ(again[9], 0);
    }
}

TEST(RC4Encryption, FilePassRecordsVerifyTheirPasswordOnly) {
    // RC4 (58 bytes) and CryptoAPI RC4 (204 bytes, with its provider name).
    auto standard = kStandard(u"abc");
    EXPECT_EQ(standard->FilePassRecordLen(), 58);
    EXPECT_EQ(Reloaded(*standard).GetEncryptionKind(), TFilePassKind::RC4);
    auto strong = kStrong(u"abc");
    EXPECT_EQ(strong->FilePassRecordLen(), 204);
    const TFilePassRecord strongPass = Reloaded(*strong);
    EXPECT_EQ(strongPass.GetEncryptionKind(), TFilePassKind::CryptoApiRC4);
    EXPECT_EQ(strongPass.ReadCryptoApi().KeySizeBits, 128u);
    const std::u16string provider = u"Microsoft Enhanced Cryptographic Provider v1.0";
    for (std::size_t i = 0; i < provider.size(); ++i)
        EXPECT_EQ(strongPass.GetWord(46 + 2 * i), provider[i]);

    for (const Maker& make : {kStandard, kStrong}) {
        auto written = make(u"abc");
        auto loaded = Reloaded(*written).CreateEngine(u"abc");
        EXPECT_TRUE(loaded->CheckPassword(u"abc"));
        EXPECT_FALSE(loaded->CheckPassword(u"abd"));
        EXPECT_FALSE(loaded->CheckPassword(u""));
        // An empty password stands for the default one.
        auto byDefault = Reloaded(*make(u"")).CreateEngine(u"");
        EXPECT_TRUE(byDefault->CheckPassword(u""));
        EXPECT_TRUE(byDefault->CheckPassword(DefaultEncryptionPassword));
        // Two saves with one password use new salts.
        EXPECT_NE(written->GetFilePassRecord(), make(u"abc")->GetFilePassRecord());
    }

    // RC4 takes 15 characters at most; CryptoAPI RC4 255.
    const std::u16string sixteen(16, u'x');
    EXPECT_EQ(AdapterError([&] { kStandard(sixteen); }), TEngineError::PasswordTooLong);
    EXPECT_EQ(AdapterError([&] { kStandard(std::u16string(15, u'x')); }), std::nullopt);
    EXPECT_EQ(AdapterError([&] { kStrong(std::u16string(255, u'x')); }), std::nullopt);
    EXPECT_EQ(AdapterError([&] { kStrong(std::u16string(256, u'x')); }), TEngineError::PasswordTooLong);
}

TEST(RC4Encryption, CryptoApiKeySizesOutsideTheRangeCountAs40Bits) {
    // Built for 40 bits from the start, then read back with the sizes a
    // FILEPASS may hold: 0 and 200 behave as 40.
    auto strong = kStrong(u"pw");
    std::vector<std::uint8_t> record = strong->GetFilePassRecord();
    std::vector<std::uint8_t> body(record.begin() + 4, record.end());
    for (std::uint32_t bits : {40u, 0u, 200u}) {
        body[30] = static_cast<std::uint8_t>(bits);
        EXPECT_EQ(TFilePassRecord(0x2F, body).ReadCryptoApi().KeySizeBits, 40u);
    }
    // Truncated or inconsistent CryptoAPI data is a damaged file, never a read past the record.
    std::vector<std::uint8_t> cut(body.begin(), body.begin() + 150);
    EXPECT_EQ(AdapterError([&] { TFilePassRecord(0x2F, cut).CreateEngine(u"pw"); }), TEngineError::FileInvalid);
    std::vector<std::uint8_t> rc4 = kStandard(u"pw")->GetFilePassRecord();
    std::vector<std::uint8_t> shortRc4(rc4.begin() + 4, rc4.end() - 1);
    EXPECT_EQ(AdapterError([&] { TFilePassRecord(0x2F, shortRc4).CreateEngine(u"pw"); }), TEngineError::FileInvalid);
    std::vector<std::uint8_t> otherSalt = body;
    otherSalt[140] = 8; // salt size
    EXPECT_EQ(AdapterError([&] { TFilePassRecord(0x2F, otherSalt).CreateEngine(u"pw"); }),
              TEngineError::EncryptionUnsupported);
}

TEST(RC4Encryption, OutsideToolAcceptsOurCryptoApiVerifiersAtEveryKeySize) {
    // A 40-bit key is keyed as 128 bits whose last 88 are zero; the outside
    // tool checks the verifier with its own key derivation.
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    for (const std::int32_t bits : {40, 56, 128}) {
        SCOPED_TRACE(bits);
        auto engine = TStrongEncryption::CreateForPassword(u"pw", bits);
        const std::vector<std::uint8_t> record = engine->GetFilePassRecord();
        const auto hex = [&](std::size_t at, std::size_t n) {
            std::string text;
            for (std::size_t i = 0; i < n; ++i) {
                static const char* digits = "0123456789abcdef";
                text.push_back(digits[record[4 + at + i] >> 4]);
                text.push_back(digits[record[4 + at + i] & 15]);
            }
            return text;
        };
        EXPECT_EQ(sorvelin::testing::PythonReadBack("RC4EncryptionTest/VerifyPassword.py", hex(144, 16), bits,
                                                    hex(160, 16), hex(180, 20)),
                  "True\n");
    }
}
