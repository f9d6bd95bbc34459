/*
 * Pins a 32-bit hash and the string comparers built on top of it. The tests climb in layers: bytes
 * against fixed values, text against the hash of its bytes, combined values against a chain of
 * seeded hashes, and comparer hash codes against the text hash. Equality and hash code are checked
 * side by side, because a hash container loses keys when equal strings hash differently. The last
 * test switches the current culture and sets it to en-US afterwards.
 */
#include <gtest/gtest.h>

#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/StringHash.h"

#include <string>
#include <unordered_map>
#include <vector>

using namespace sorvelin::engine;

TEST(StringHash, PublishedVectors) {
    struct Case {
        // MurmurHash3 reads blocks of four bytes, so inputs of one to three bytes exercise the
        // handling of the tail alone. The all-zero inputs of different lengths have different
        // hashes because the length is mixed in.
        std::vector<std::uint8_t> bytes;
        std::uint32_t seed;
        std::uint32_t hash;
    } cases[] = {
        {{}, 0, 0},
        {{}, 1, 0x514E28B7},
        {{}, 0xFFFFFFFF, 0x81F16F39},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x76293B50},
        {{0x21, 0x43, 0x65, 0x87}, 0, 0xF55B516B},
        {{0x21, 0x43, 0x65, 0x87}, 0x5082EDEE, 0x2362F9DE},
        {{0x21, 0x43, 0x65}, 0, 0x7E4A8634},
        {{0x21, 0x43}, 0, 0xA0F7B07A},
        {{0x21}, 0, 0x72661CF4},
        {{0, 0, 0, 0}, 0, 0x2362F9DE},
        {{0, 0, 0}, 0, 0x85F0B427},
        {{0, 0}, 0, 0x30F4C306},
        {{0}, 0, 0x514E28B7},
    };
    for (const auto& c : cases) {
        // An empty vector may hand over a null pointer, which has to be accepted together with
        // size 0.
        EXPECT_EQ(MurmurHashBytes(c.bytes.data(), c.bytes.size(), c.seed), c.hash)
            << c.bytes.size() << " bytes, seed " << c.seed;
    }
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    // 43 bytes are ten full blocks and a tail of three; the 13 bytes below are three blocks and a
    // tail of one.
    EXPECT_EQ(MurmurHashBytes(fox.data(), fox.size(), 0x9747B28C), 0x2FA826CDu);
    EXPECT_EQ(MurmurHashBytes("Hello, world!", 13, 0x9747B28C), 0x24884CBAu);
}

TEST(StringHash, TextHashesItsUtf16LittleEndianBytes) {
    // Evaluated while compiling, so MurmurHashText has to remain usable in constant expressions.
    static_assert(MurmurHashText(u"") == 0);
    static_assert(MurmurHashText(u"a") == MurmurHashText(std::u16string_view(u"a")));
    // Odd and even code-unit counts, a surrogate pair and units with high bytes.
    for (std::u16string_view text :
         {std::u16string_view(u"a"), std::u16string_view(u"ab"), std::u16string_view(u"worksheet"),
          std::u16string_view(u"Sheet\u00e9\u4e2d\U0001F600"), std::u16string_view(u"\xFFFF\x0100")}) {
        // The bytes are split off by arithmetic, low byte first, so the expected hash does not
        // depend on the byte order of the machine.
        std::vector<std::uint8_t> le;
        for (char16_t c : text) {
            le.push_back(static_cast<std::uint8_t>(c & 0xFF));
            le.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        EXPECT_EQ(MurmurHashText(text), MurmurHashBytes(le.data(), le.size(), 0)) << text.size();
    }
}

TEST(StringHash, CombinedHashes) {
    // Each step is MurmurHash3 of the value's little-endian bytes seeded with the running hash.
    const std::uint8_t five[4] = {5, 0, 0, 0};
    const std::uint32_t one = MurmurHashBytes(five, 4, 17);
    EXPECT_EQ(CombineHashes(std::vector<std::uint32_t>{5}), one);
    // With nothing to combine the result is the starting seed of 17, the same seed used for the
    // first step above.
    EXPECT_EQ(CombineHashes(std::vector<std::uint32_t>{}), 17u);
    // The bool enters as a four-byte 1 and is seeded with the hash of the 5 before it, so the
    // order of the values matters.
    EXPECT_EQ(HashValues(5, true), MurmurHashBytes("\x01\0\0\0", 4, one));
    EXPECT_EQ(HashValues(std::u16string_view(u"ab")), CombineHashes(std::vector<std::uint32_t>{MurmurHashText(u"ab")}));
    // The two zeros compare equal but differ in their sign bit; hashing the raw bits would
    // separate them.
    EXPECT_EQ(HashValue(0.0), HashValue(-0.0));
    EXPECT_NE(HashValue(1.0), HashValue(2.0));
    // These two numbers have the same 32-bit halves in swapped places, so merely combining the
    // halves with xor would make them collide.
    EXPECT_NE(HashValue(std::int64_t{1} << 32), HashValue(std::int64_t{1}));
}

TEST(StringComparers, OrdinalComparers) {
    const auto& ignoreCase = GetOrdinalComparer();
    const auto& exact = GetStringComparer();
    EXPECT_FALSE(ignoreCase.CaseSensitive());
    EXPECT_TRUE(exact.CaseSensitive());
    // Compares addresses: the default comparer is the very object that ignores case.
    EXPECT_EQ(&GetDefaultStringComparer(), &ignoreCase);
    EXPECT_EQ(&GetStringComparerInstance(), &exact);

    EXPECT_TRUE(ignoreCase.Equals(u"Sheet1", u"SHEET1"));
    EXPECT_EQ(ignoreCase.GetHashCode(u"Sheet1"), ignoreCase.GetHashCode(u"SHEET1"));
    EXPECT_TRUE(ignoreCase.Equals(u"\u00c9T\u00c9", u"\u00e9t\u00e9")); // every letter, not only ASCII
    // The hash code is that of the lower-cased text, which is what makes it agree with Equals.
    EXPECT_EQ(ignoreCase.GetHashCode(u"\u00c9T\u00c9"), static_cast<std::int32_t>(MurmurHashText(u"\u00e9t\u00e9")));
    EXPECT_FALSE(exact.Equals(u"Sheet1", u"SHEET1"));
    EXPECT_EQ(exact.GetHashCode(u"Sheet1"), static_cast<std::int32_t>(MurmurHashText(u"Sheet1")));

    EXPECT_EQ(exact.Compare(u"ab", u"abc"), -1);
    EXPECT_EQ(exact.Compare(u"b", u"a"), 1);
    EXPECT_EQ(exact.Compare(u"", u""), 0);
    // Byte order, low byte first: U+0101 sorts before U+0002 (0x01 < 0x02).
    EXPECT_LT(exact.Compare(u"\u0101", u"\u0002"), 0);
    // The low bytes are both 0x01 here, so the high bytes decide: 0x02 is above 0x01.
    EXPECT_GT(exact.Compare(u"\u0201", u"\u0101"), 0);
    EXPECT_EQ(ignoreCase.Compare(u"ABC", u"abc"), 0);
}

TEST(StringComparers, CaseInsensitiveComparerFoldsAsciiOnly) {
    const auto& c = GetCaseInsensitiveComparer();
    EXPECT_TRUE(c.Equals(u"Name", u"NAME"));
    EXPECT_EQ(c.GetHashCode(u"Name"), c.GetHashCode(u"NAME"));
    EXPECT_EQ(c.GetHashCode(u""), 0);
    // The last letters differ in case outside ASCII, so the strings stay unequal although "t" and
    // "T" match.
    EXPECT_FALSE(c.Equals(u"\u00c9t\u00e9", u"\u00e9T\u00c9"));
    // Folding comes before ordering; by raw code units "B" (0x42) would precede "a" (0x61).
    EXPECT_LT(c.Compare(u"apple", u"BANANA"), 0);
    EXPECT_LT(c.Compare(u"ab", u"ABC"), 0);
}

TEST(StringComparers, KeyStandardContainers) {
    std::unordered_map<std::u16string, int, TStringComparerHash, TStringComparerEqual> names;
    names.emplace(u"Print_Area", 1);
    // Looks up with a view without building a string, which needs hash and equality types that
    // both accept either kind of key.
    EXPECT_EQ(names.count(std::u16string_view(u"PRINT_AREA")), 1u);
    EXPECT_FALSE(names.emplace(u"print_area", 2).second);
}

TEST(StringComparers, LowerCasingFollowsTheCurrentCulture) {
    // Turkish dotted and dotless i: under tr-TR "I" lower-cases to U+0131.
    SetCurrentCulture(u"tr-TR", TFormatSettings::Invariant());
    EXPECT_FALSE(GetOrdinalComparer().Equals(u"FILE", u"file"));
    EXPECT_TRUE(GetOrdinalComparer().Equals(u"FILE", u"f\u0131le"));
    // Has to come after the Turkish checks whatever their outcome, or later tests in the process
    // could inherit that casing. EXPECT lets execution reach this line after a failure, ASSERT
    // would not.
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
    EXPECT_TRUE(GetOrdinalComparer().Equals(u"FILE", u"file"));
}
