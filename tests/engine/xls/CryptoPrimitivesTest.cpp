// Known answers for the cryptographic services encrypted workbooks rest on,
// and the rules of their crypto stream: whole blocks, a zero-filled last block
// and trailing zeros cut after a final decrypt.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/CryptoAPIEncryptionFactory.h"
#include "engine/xls/EncryptionFactory.h"
#include "engine/xls/Md5Stream.h"
#include "engine/xls/RC4Encryption.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

// Reads two digits at a time, so "0b14" gives the bytes 0x0b and 0x14. The test i + 1 < size drops
// an odd digit at the end, and std::stoi throws when a pair does not start with a hex digit.
TBytes Hex(const std::string& hex) {
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes the high half of each byte before the low half, so 0x0b becomes "0b" with its leading
// zero. The digits are lower case, and expected values must be written the same way because they
// are compared as text.
std::string ToHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

TBytes Ascii(const std::string& text) {
    return TBytes(text.begin(), text.end());
}

// Encrypts in one call with a fresh engine. The data is taken by value because the transform works
// in place, and the caller's bytes stay as they were. The key's length sets the key size, 16 bytes
// giving 128 bits, and the result is cut to the count the transform reports.
TBytes Encrypt(std::int32_t mode, const TBytes& key, const TBytes& iv, TBytes data) {
    auto aes = GetEncryptionFactory().CreateAESEngine();
    aes->SetKeySize(static_cast<std::int32_t>(key.size() * 8));
    aes->SetMode(mode);
    auto encryptor = aes->CreateEncryptor(key, iv);
    std::int32_t out = 0;
    encryptor->TransformEncrypt(data.data(), static_cast<std::int32_t>(data.size()), out, false,
                                static_cast<std::int32_t>(data.size()));
    data.resize(static_cast<std::size_t>(out));
    return data;
}

} // namespace

TEST(CryptoPrimitives, HashesAndHmacGiveTheStandardDigests) {
    struct Case {
        std::string input;
        std::string md5;
    };
    // RFC 1321's suite, including one longer than a block.
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                          Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                               "57edf4a22be3c955ac49da2e2107b67a"}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ToHex(TMd5Stream::Hash(Ascii(c.input))), c.md5);
        // Written piece by piece through the stream, the same digest.
        TMd5Stream stream;
        // One byte per call makes the stream gather its 64-byte blocks across calls. The 80-digit
        // input crosses a block border this way, and the empty input finishes a stream that was
        // never written to.
        for (const char ch : c.input)
            stream.Write(&ch, 1);
        EXPECT_EQ(ToHex(stream.Finish()), c.md5);
    }

    TEncryptionFactory& factory = GetEncryptionFactory();
    // The argument is the digest size in bits and picks the algorithm: 160 is SHA-1, 256 and 512
    // are the SHA-2 hashes of those sizes.
    EXPECT_EQ(ToHex(factory.CreateSHA(160)->ComputeHash(Ascii("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ToHex(factory.CreateSHA(256)->ComputeHash(Ascii("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ToHex(factory.CreateSHA(512)->ComputeHash(Ascii("abc"))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    try {
        factory.CreateSHA(384);
        ADD_FAILURE() << "SHA-384 accepted";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InternalError);
    }

    // RFC 2202 case 1, and a message longer than the 4096-byte reads.
    TMemoryStream hiThere(Ascii("Hi There"));
    EXPECT_EQ(ToHex(factory.CreateHMACSHA1(TBytes(20, 0x0b))->ComputeHash(hiThere)),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    // Each computation reads a stream of its own, since hashing consumes the stream. At 4096 bytes
    // a read, 10000 bytes take reads of 4096, 4096 and 1808.
    TMemoryStream long1(TBytes(10000, 'x')), long2(TBytes(10000, 'x'));
    EXPECT_EQ(factory.CreateHMACSHA1(Ascii("k"))->ComputeHash(long1),
              factory.CreateHMACSHA1(Ascii("k"))->ComputeHash(long2));
}

TEST(CryptoPrimitives, Rc4KeystreamOfRfc6229) {
    TDevuRerRC4 rc4;
    const TBytes key = Hex("0102030405");
    rc4.SetKey(key.data(), key.size());
    // RC4 XORs its keystream into the buffer, so a buffer of zeros comes out as the keystream
    // itself.
    TBytes stream(32, 0);
    rc4.Process(stream.data(), 0, 32);
    EXPECT_EQ(ToHex(stream), "b2396305f03dc027ccc3524a0a1118a8"
                             "6982944f18fc82d589c403a47a0d0919");
    // Skipping without a buffer advances the same keystream.
    rc4.SetKey(key.data(), key.size());
    // Setting the key again restarted the keystream; these 16 bytes are passed over, so the next
    // call must yield bytes 16 to 31, the second half of the value above.
    rc4.Process(nullptr, 0, 16);
    TBytes second(16, 0);
    // The 0 is a place in the buffer, not in the keystream, which goes on from where the last call
    // left it.
    rc4.Process(second.data(), 0, 16);
    EXPECT_EQ(ToHex(second), "6982944f18fc82d589c403a47a0d0919");
}

TEST(CryptoPrimitives, AesKnownAnswers) {
    // FIPS-197 C.1 through ECB.
    EXPECT_EQ(ToHex(Encrypt(TChainingMode::ECB, Hex("000102030405060708090a0b0c0d0e0f"), {},
                            Hex("00112233445566778899aabbccddeeff"))),
              "69c4e0d86a7b0430d8cdb78070b4c55a");
    const TBytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const TBytes iv = Hex("000102030405060708090a0b0c0d0e0f");
    // SP 800-38A F.2.1 (CBC) and F.3.7 (CFB8, whose feedback is one byte).
    const TBytes cbc =
        Encrypt(TChainingMode::CBC, key, iv, Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));
    EXPECT_EQ(ToHex(cbc), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    // These 18 bytes are not a whole number of 16-byte blocks. With one byte of feedback each byte
    // is handled by itself, so 18 bytes come out and nothing is filled up.
    EXPECT_EQ(ToHex(Encrypt(TChainingMode::CFB, key, iv, Hex("6bc1bee22e409f96e93d7e117393172aae2d"))),
              "3b79424c9c0dd436bace9e0ed4586a4f32b9");

    // Decryption continues the chain across calls.
    auto aes = GetEncryptionFactory().CreateAESEngine();
    aes->SetKeySize(128);
    aes->SetMode(TChainingMode::CBC);
    auto decryptor = aes->CreateDecryptor(key, iv);
    // A copy, because decryption overwrites its buffer and cbc is const.
    TBytes data = cbc;
    std::int32_t out = 0;
    decryptor->TransformDecrypt(data.data(), 16, out, false);
    // The second block needs the first block's ciphertext as its chaining value. If the decryptor
    // went back to the initialization vector at each call, only the first 16 bytes would match.
    decryptor->TransformDecrypt(data.data() + 16, 16, out, false);
    EXPECT_EQ(ToHex(data), "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

    // Key sizes and modes the cipher does not have are refused.
    aes->SetKeySize(100);
    // The size is checked when the encryptor is made, not when it is set. 13 bytes is 100 bits
    // rounded up, so the key's length is not what gives the error away.
    EXPECT_ENGINE_ERROR(aes->CreateEncryptor(TBytes(13), iv), TEngineError::InternalError);
    aes->SetKeySize(128);
    // Here the size is valid but the key is one byte short of the 16 that 128 bits need.
    EXPECT_ENGINE_ERROR(aes->CreateEncryptor(TBytes(15), iv), TEngineError::InternalError);
}

TEST(CryptoPrimitives, CryptoStreamZeroFillsTheLastBlockAndCutsTrailingZeros) {
    auto aes = GetEncryptionFactory().CreateAESEngine();
    aes->SetKeySize(256);
    aes->SetMode(TChainingMode::CBC);
    const TBytes key(32, 7), iv(16, 9);
    // The bytes run from 1 to 20. The last one must not be zero, or the cut of trailing zeros
    // would take it along with the fill.
    TBytes plain(20);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i + 1);
    const TBytes sealed = EncryptBytes(plain, aes->CreateEncryptor(key, iv));
    ASSERT_EQ(sealed.size(), 32u);
    // What was encrypted is the data and 12 zeros.
    aes->SetPadding(0);
    // A count of -1 sets no limit. Without padding the fill stays, so all 32 bytes return. Each
    // call gets a new decryptor because a used one has moved on in its chain.
    TBytes raw = DecryptBytes(sealed, aes->CreateDecryptor(key, iv), -1);
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_EQ(TBytes(raw.begin() + 20, raw.end()), TBytes(12, 0));
    aes->SetPadding(ZeroPadding);
    EXPECT_EQ(DecryptBytes(sealed, aes->CreateDecryptor(key, iv), -1), plain);
    // A count asks for that many bytes, trailing zeros included.
    EXPECT_EQ(DecryptBytes(sealed, aes->CreateDecryptor(key, iv), 24).size(), 24u);

    // Many blocks in pieces of odd sizes come back whole; seeking is refused.
    TBytes big(10007);
    // The length is 625 blocks and 7 bytes. The pattern has zeros inside, the first at index 73,
    // which must survive, and it ends in 155, so only the fill is cut.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + 1);
    TMemoryStream target;
    {
        // The inner scope ends the writer before the target is measured. No call marks the end of
        // the data, so the last, partly filled block goes out when the writer is destroyed.
        TCryptoStream writer(target, aes->CreateEncryptor(key, iv), TCryptoStreamMode::Write);
        // 333 is 20 blocks and 13 bytes, so the writer has to carry a remainder from call to call.
        // The last piece is 17 bytes.
        for (std::size_t at = 0; at < big.size(); at += 333)
            writer.WriteBuffer(big.data() + at, std::min<std::size_t>(333, big.size() - at));
        EXPECT_ENGINE_ERROR(writer.Seek(0, TSeekOrigin::Beginning), TEngineError::EncryptionOperationUnsupported);
    }
    // 10007 bytes filled up to 626 whole blocks.
    EXPECT_EQ(target.GetSize(), 10016);
    // Writing left the position at the end, and the reader starts from the current position.
    target.SetPosition(0);
    TCryptoStream reader(target, aes->CreateDecryptor(key, iv), TCryptoStreamMode::Read);
    // The spare 16 bytes leave room for the 9 fill bytes, so a reader that failed to cut them
    // would show up in the comparison.
    TBytes back(big.size() + 16);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for; only 0 ends the loop.
    while (std::size_t n = reader.Read(back.data() + got, std::min<std::size_t>(4096, back.size() - got)))
        got += n;
    back.resize(got);
    EXPECT_EQ(back, big);
}

TEST(CryptoPrimitives, Base64DecodingAndRandomBytes) {
    TEncryptionFactory& factory = GetEncryptionFactory();
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // RFC 4648's test vectors; line breaks between groups are passed over.
    for (const Case& c :
         {Case{u"", ""}, Case{u"Zg==", "f"}, Case{u"Zm8=", "fo"}, Case{u"Zm9v", "foo"}, Case{u"Zm9vYg==", "foob"},
          Case{u"Zm9vYmE=", "fooba"}, Case{u"Zm9vYmFy", "foobar"}, Case{u"Zm9v\r\nYmFy", "foobar"}})
        EXPECT_EQ(factory.Base64Decode(c.text), Ascii(c.bytes));
    // A character outside the alphabet is refused even after a complete group, unlike the line
    // break above.
    EXPECT_ENGINE_ERROR(factory.Base64Decode(u"Zm9v\u00e9"), TEngineError::CryptoApiFailed);

    const TBytes a = factory.GetRandomBytes(16), b = factory.GetRandomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    // Two honest draws of 16 bytes are equal with a chance of 1 in 2^128, so a match means the
    // generator repeats itself.
    EXPECT_NE(a, b);
}

TEST(CryptoPrimitives, WithoutAFactoryEncryptedFilesCannotBeRead) {
    // The factory is shared by the whole process, so from here until it is set again every use of
    // it fails.
    SetEncryptionFactory(nullptr);
    try {
        GetEncryptionFactory();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"No encryption factory is assigned. Without it, DevuRer can't read encrypted files.");
    }
    // Puts a factory back for tests that run later in the same process. The checks above do not
    // return from the test when they fail, so this line is still reached.
    SetEncryptionFactory(std::make_unique<TCryptoAPIEncryptionFactory>());
    EXPECT_EQ(GetEncryptionFactory().CreateSHA(160)->HashSize(), 160);
}
