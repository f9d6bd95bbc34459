/*
 * Pins the byte-level helpers to known values: Base64 text, little-endian reads and writes at an
 * offset, cursors that move through a buffer, and comparisons. The Base64 results are checked
 * mainly against files of GNU output, the rest against literal bytes. The bounds tests follow one
 * pattern: a read past the source raises FileInvalid, a write past the destination raises
 * RangeCheck, and a failed call on a cursor leaves its position where it was.
 */
#include "engine/foundation/ByteUtils.h"

#include <gtest/gtest.h>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

#include "tests/support/EngineErrors.h"
#include <fstream>
#include <iterator>

using namespace sorvelin::engine;

namespace {
// A file that cannot be opened gives an empty string rather than an error, which is why the test
// checks the size.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
} // namespace

// 57 bytes make 57 / 3 * 4 = 76 characters, one full line, so the lengths step over the line ends
// at 57 and 114 as well as over the padding cases.
TEST(ByteUtils, Base64MatchesGnuBase64) {
    // GNU base64 ends lines with LF and always ends the output with one; ours
    // breaks with CR LF after 76 characters and ends with one only after a full line.
    for (int n : {0, 1, 2, 3, 4, 56, 57, 58, 113, 114, 115, 300}) {
        const std::string dir = std::string(SORVELIN_FIXTURES) + "/engine/base64/bytes-" + std::to_string(n);
        const std::string raw = ReadFile(dir + ".bin");
        ASSERT_EQ(raw.size(), static_cast<size_t>(n));
        std::string expected = ReadFile(dir + ".b64");
        if (!expected.empty()) expected.pop_back();

        const std::u16string ours = ToBase64Text(TBytes(raw.begin(), raw.end()));
        // True for 57 and 114 here. 0 needs its own condition, because 0 % 57 is 0 too though the
        // text is empty.
        EXPECT_EQ(!ours.empty() && ours.back() == u'\n', n > 0 && n % 57 == 0) << n;
        std::string got;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] == u'\r') {
                ASSERT_TRUE(i + 1 < ours.size() && ours[i + 1] == u'\n');
                continue;
            }
            got.push_back(static_cast<char>(ours[i]));
        }
        if (!got.empty() && got.back() == '\n') got.pop_back();
        EXPECT_EQ(got, expected) << n << " bytes";
    }
    EXPECT_EQ(ToBase64Text(TBytes{'a', 'b', 'c'}), u"YWJj");
    EXPECT_EQ(ToBase64Text(TBytes{0xFF}), u"/w==");
}

TEST(ByteUtils, LittleEndianNumbersAndBounds) {
    const TBytes b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(BytesToUInt16(b, 0), 0x0201);
    EXPECT_EQ(BytesToInt16(b, 6), static_cast<std::int16_t>(0x8807));
    EXPECT_EQ(BytesToUInt32(b, 4), 0x88070605u);
    EXPECT_EQ(BytesToInt64(b, 0), static_cast<std::int64_t>(0x8807060504030201ull));
    // 5 + 4 is past the 8 bytes. In the next line SIZE_MAX + 2 wraps to 1, so the bounds check
    // must not rely on the plain sum.
    EXPECT_ENGINE_ERROR(BytesToInt32(b, 5), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(BytesToUInt16(b, SIZE_MAX), TEngineError::FileInvalid);
    const auto d = Int64ToBytes(0);
    EXPECT_EQ(BytesToDouble(TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0), 1.0);
    EXPECT_EQ(BytesToSingle(TBytes{0, 0, 0x80, 0x3F}, 0), 1.0f);
    EXPECT_EQ(d, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(Int32ToBytes(-2), (std::array<std::uint8_t, 4>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(UInt16ToBytes(0x1234), (std::array<std::uint8_t, 2>{0x34, 0x12}));

    TBytes dest(4);
    CopyByteRange(b, 6, dest, 1, 2);
    EXPECT_EQ(dest, (TBytes{0, 0x07, 0x88, 0}));
    CopyByteRange(b, 100, dest, 100, 0);                                             // nothing to copy, nothing checked
    EXPECT_ENGINE_ERROR(CopyByteRange(b, 7, dest, 0, 2), TEngineError::FileInvalid); // read past the source
    EXPECT_ENGINE_ERROR(CopyByteRange(b, 0, dest, 3, 2), TEngineError::RangeCheck);  // write past the destination
    // The arguments after the array are the offset, the low half and the high half. A low half of
    // -1 must fill only its own 4 bytes and not spread its sign over the high half, 2.
    SetInt64InBytes(dest = TBytes(8), 0, -1, 2);
    EXPECT_EQ(BytesToInt64(dest, 0), (std::int64_t{2} << 32) | 0xFFFFFFFF);
    EXPECT_ENGINE_ERROR(SetInt64InBytes(dest, 1, 0, 0), TEngineError::RangeCheck);
}

// A cursor stops at the end of its body: a short read raises the file-invalid
// error and leaves the position for the caller, so a reader cannot run past a record.
TEST(ByteUtils, CursorReadsAndWritesStayInsideTheirBuffer) {
    // The first reads use up 2 + 4 + 2 + 2 = 10 of the 15 bytes. The 5 left are too few for UInt64
    // or Skip(6), and Skip(5) then lands exactly on the end, which is allowed.
    const TBytes body{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
    TByteReader reader(body);
    EXPECT_EQ(reader.UInt16(), 0x1234);
    EXPECT_EQ(reader.UInt32(), 0x12345678u);
    EXPECT_EQ(reader.Int16(), static_cast<std::int16_t>(0x01FF));
    EXPECT_EQ(reader.Take(2).size(), 2u);
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_ENGINE_ERROR(reader.UInt64(), TEngineError::FileInvalid);
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_ENGINE_ERROR(reader.Skip(6), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(reader.Seek(body.size() + 1), TEngineError::FileInvalid);
    reader.Skip(5);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_ENGINE_ERROR(reader.UInt8(), TEngineError::FileInvalid);
    EXPECT_EQ(BytesToUInt64(body, 7), 0x0807060504030201ull);
    EXPECT_ENGINE_ERROR(BytesToUInt64(body, 8), TEngineError::FileInvalid);
    // A reader may name another error for a short body, and stays where it was.
    TByteReader record(body, 13, RaiseFileInvalid);
    EXPECT_ENGINE_ERROR(record.UInt32(), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(record.Seek(body.size() + 1), TEngineError::FileInvalid);
    EXPECT_EQ(record.Position(), 13u);
    EXPECT_EQ(record.UInt16(), 0x0807);

    TBytes grown;
    AppendUInt16(grown, 0xBEEF);
    AppendUInt32(grown, 0x01020304);
    AppendUInt64(grown, 0x1122334455667788ull);
    EXPECT_EQ(grown, (TBytes{0xEF, 0xBE, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    PutUInt16(grown, 12, 0xA1B2);
    EXPECT_EQ(BytesToUInt16(grown, 12), 0xA1B2);
    // The buffer holds 2 + 4 + 8 = 14 bytes, so 4 bytes at 11 would end at 15.
    EXPECT_ENGINE_ERROR(PutUInt32(grown, 11, 0), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(PutUInt16(grown, SIZE_MAX, 0), TEngineError::RangeCheck);

    std::array<std::uint8_t, 6> fixed{};
    TByteWriter writer(fixed);
    writer.UInt32(0xCAFEBABE);
    writer.UInt8(7);
    // One byte is left, and the refused UInt16 must not write half of its value: the last byte
    // stays 0.
    EXPECT_ENGINE_ERROR(writer.UInt16(1), TEngineError::RangeCheck);
    EXPECT_EQ(writer.Position(), 5u);
    EXPECT_EQ(fixed, (std::array<std::uint8_t, 6>{0xBE, 0xBA, 0xFE, 0xCA, 7, 0}));
}

TEST(ByteUtils, Comparisons) {
    EXPECT_TRUE(SameBytes(TBytes{}, TBytes{}));
    EXPECT_FALSE(SameBytes(TBytes{1}, TBytes{1, 0}));
    EXPECT_TRUE(SameByteRange(TBytes{1, 2, 3}, 1, TBytes{2, 3}, 0, 2));
    // Index 2 plus 2 goes past the first array; the comparison answers false and raises nothing.
    EXPECT_FALSE(SameByteRange(TBytes{1, 2, 3}, 2, TBytes{3, 4}, 0, 2));
    // The length is compared before the content: one byte sorts below two, though 9 is greater
    // than 1.
    EXPECT_EQ(CompareByteArrays(TBytes{9}, TBytes{1, 1}), -1);
    EXPECT_EQ(CompareByteArrays(TBytes{1, 2}, TBytes{1, 1}), 1);
    EXPECT_EQ(CompareByteArrays(TBytes{}, TBytes{}), 0);
    EXPECT_EQ(BytesFromBuffer("ab", 2), (TBytes{'a', 'b'}));
}
