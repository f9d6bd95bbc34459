// Keys, verifiers and the encrypted package: the published Standard key
// example, the Agile key unwrapped as the outside tool unwraps it, and the
// package stream's segments, sizes and seeks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/EncryptionFactory.h"
#include "engine/xls/EncryptionInfo.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Protection.h"
#include "engine/xls/XlsxCryptoStream.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

std::string PackageToHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Takes two digits at a time: "e8" becomes 232. An odd digit at the end is dropped, and a pair
// such as "zz" makes std::stoi throw.
TBytes FromHex(const std::string& hex) {
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

const sorvelin::testing::TFixtureFolder PackageFixture("engine/encrypted");

// The reader works on top of bytes, so that stream is declared first and outlives it. The size is
// known once SelectStream has run, which is why the buffer is made after it.
TBytes StreamOf(const fs::path& file, const char16_t* name) {
    std::ifstream in(file, std::ios::binary);
    TMemoryStream bytes(TBytes(std::istreambuf_iterator<char>(in), {}));
    auto ole = TOle2File::Create(bytes);
    ole->SelectStream(name);
    TBytes data(static_cast<std::size_t>(ole->Size()));
    ole->Read(data.data(), ole->Size());
    return data;
}

} // namespace

TEST(EncryptedPackage, StandardKeyOfThePublishedExample) {
    TStandardEncryptionKey key(FromHex("e88266490c5bd1eebd2b4394e3f830ef"), 16);
    SetKeyPassword(u"Password1234_", key);
    // The password has to be set first: DeriveKey turns what SetKeyPassword left in the key into
    // the 16 bytes of key.Key, 32 hex digits below.
    key.DeriveKey(TBlockKeys::Zero);
    EXPECT_EQ(PackageToHex(key.Key), "40b13a71f90b966e375408f2d181a1aa");

    // Passwords: empty is InvalidPassword, past 255 characters PasswordTooLong.
    for (const auto& [password, error] : {std::pair{std::u16string(), TEngineError::InvalidPassword},
                                          std::pair{std::u16string(256, u'x'), TEngineError::PasswordTooLong}}) {
        try {
            SetKeyPassword(password, key);
            ADD_FAILURE() << "accepted";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), error);
        }
    }
    // Spin counts are honoured as stored: none hashes salt and password once.
    TAgileEncryptionKey once;
    once.SpinCount = 0;
    once.Salt = {1, 2, 3};
    once.HashAlgorithm = u"SHA256";
    SetKeyPassword(u"a", once);
    // The password is hashed as UTF-16LE without a terminator, after the salt: u"a" adds the bytes
    // 'a' and 0 to 1, 2, 3.
    EXPECT_EQ(once.BaseHash, GetEncryptionFactory().CreateSHA(256)->ComputeHash(TBytes{1, 2, 3, 'a', 0}));
}

// A high spin count costs seconds each time a password is tried: the same password on the same
// salt and spin count (a retry, or the default password tried first on every open) is spun once.
TEST(EncryptedPackage, APasswordTriedAgainIsNotSpunAgain) {
    // Makes a new key per call, so a fast second answer cannot come from the key object; it has to
    // come from a result kept outside it. The clock covers SetKeyPassword alone.
    const auto spin = [](const std::u16string& password, std::int32_t spins, const TBytes& salt, double& seconds) {
        TAgileEncryptionKey key;
        key.SpinCount = spins;
        key.Salt = salt;
        key.HashAlgorithm = u"SHA512";
        const auto start = std::chrono::steady_clock::now();
        SetKeyPassword(password, key);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return key.BaseHash;
    };
    const TBytes salt = FromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    double first = 0, again = 0, other = 0;
    const TBytes hash = spin(u"retry", 2000000, salt, first);
    EXPECT_EQ(spin(u"retry", 2000000, salt, again), hash);
    // A ratio instead of a fixed time keeps the check valid on slow and fast machines: if the
    // first call takes 2 s, the second has to stay under 0.2 s.
    EXPECT_LT(again, first / 10) << first << " s, then " << again << " s";
    // Another spin count, salt or password is its own key.
    const TBytes otherSalt = FromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f1");
    // Each call changes one input by a small step: one spin fewer, a last salt byte of f1 for f0,
    // a capital Y. A kept result matched on fewer than the three inputs would return the first
    // hash here.
    EXPECT_NE(spin(u"retry", 1999999, salt, other), hash);
    EXPECT_NE(spin(u"retry", 2000000, otherSalt, other), hash);
    EXPECT_NE(spin(u"retrY", 2000000, salt, other), hash);
}

TEST(EncryptedPackage, AgileKeyUnwrapsAsTheOutsideToolUnwrapsIt) {
    const TBytes stream = StreamOf(PackageFixture("agile_lo.xlsx"), u"EncryptionInfo");
    TEncryptionInfo info = ReadEncryptionInfo(stream);
    ASSERT_TRUE(info.Agile);
    EXPECT_EQ(info.Key->HashAlgorithm, u"SHA512");
    EXPECT_EQ(info.PackageKey->KeySizeBytes, 32);
    // The wrong password goes first on the same objects, so a failed try must answer false without
    // throwing and leave them fit for the right one.
    EXPECT_FALSE(info.Verifier->VerifyPassword(u"abd", info.Aes, 32, *info.Key));
    ASSERT_TRUE(info.Verifier->VerifyPassword(u"abc", info.Aes, 32, *info.Key));

    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    const std::string expected = sorvelin::testing::PythonReadBack(
        "EncryptedPackageTest/AgileKeyUnwrapsAsTheOutsideToolUnwrapsIt.py", PackageFixture("agile_lo.xlsx"));
    // The key is read after the accepted password above; the script's output ends in a line break,
    // hence the one added.
    EXPECT_EQ(PackageToHex(info.Key->Key) + "\n", expected);
}

TEST(EncryptedPackage, SegmentsSizesAndSeeks) {
    TProtection protection(nullptr);
    protection.OpenPassword = u"pw";
    // Nothing, less than a segment, exactly one segment, one byte over, and three segments with a
    // 5-byte tail: the places where the segment count or the padding changes.
    for (const std::int64_t size :
         {std::int64_t{0}, std::int64_t{20}, std::int64_t{4096}, std::int64_t{4097}, std::int64_t{3 * 4096 + 5}}) {
        SCOPED_TRACE(size);
        TBytes plain(static_cast<std::size_t>(size));
        // 251 does not divide 4096, so the segments differ: byte 0 is 0 while byte 4096 is 80, and
        // segments swapped or read twice would show.
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i % 251);
        TMemoryStream file;
        {
            TXlsxCryptoStreamWriter writer(file, protection);
            writer.WriteBuffer(plain.data(), plain.size());
            EXPECT_EQ(writer.GetSize(), size);
            writer.Finish();
        }
        // Whole segments only; a last piece is filled up to 16 bytes. (A
        // stream under the mini-stream cutoff is padded up to it.)
        file.SetPosition(0);
        auto ole = TOle2File::Create(file);
        ole->SelectStream(u"EncryptedPackage");
        const std::int64_t tail = size % 4096;
        // 8 bytes hold the plain size, and the tail is rounded up to 16. For 4097 the tail is 1: 8
        // + 4096 + 16 = 4120. For 20 the sum is 40, which the cutoff lifts to 4096.
        EXPECT_EQ(ole->Size(), std::max<std::int64_t>(4096, 8 + size - tail + (tail + 15) / 16 * 16));
        ole.reset();

        file.SetPosition(0);
        TEncryptionData encryption(&protection);
        ASSERT_TRUE(IsEncryptedPackage(file));
        // The check has to put the position back, because OpenEncryptedPackage is called next
        // without another SetPosition.
        EXPECT_EQ(file.GetPosition(), 0);
        auto reader = OpenEncryptedPackage(file, encryption);
        EXPECT_EQ(reader->GetSize(), size);
        for (int pass = 0; pass < 2; ++pass) { // segments come back on demand
            reader->SetPosition(0);
            // Ten bytes more than there are: Read has to return the plain size, so the padding of
            // the last block is not handed out.
            TBytes back(plain.size() + 10);
            EXPECT_EQ(reader->Read(back.data(), back.size()), plain.size());
            back.resize(plain.size());
            EXPECT_EQ(back, plain);
        }
        if (size > 4096) {
            // Two bytes across the border of the first and second segment: 4095 % 251 is 79 and
            // 4096 % 251 is 80.
            reader->SetPosition(4095);
            std::uint8_t two[2];
            ASSERT_EQ(reader->Read(two, 2), 2u);
            EXPECT_EQ(two[0], plain[4095]);
            EXPECT_EQ(two[1], plain[4096]);
        }
        EXPECT_ENGINE_ERROR(reader->Seek(-1, TSeekOrigin::Beginning), TEngineError::StorageFileInvalid);
        EXPECT_ENGINE_ERROR(reader->Seek(1, TSeekOrigin::End), TEngineError::StorageEndOfStream);
        EXPECT_ENGINE_ERROR(reader->Write(plain.data(), 0), TEngineError::AdapterInternalError);
    }
    // A compound file without the two streams is no encrypted package.
    TMemoryStream zip(TBytes{'P', 'K', 3, 4, 0, 0, 0, 0});
    EXPECT_FALSE(IsEncryptedPackage(zip));
}
