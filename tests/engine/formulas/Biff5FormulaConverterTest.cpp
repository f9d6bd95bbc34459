// BIFF2-5 formula tokens rewritten as BIFF8 tokens.
#include <gtest/gtest.h>

#include <vector>

#include "engine/formulas/Biff5FormulaConverter.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds the two halves of a conversion by value, so they outlive the converter, which is local to
// Convert. Trailing starts with the converted array constants and ends with whatever other bytes
// followed the formula.
struct TResult {
    Bytes Tokens;
    Bytes Trailing;
};

// Lays the trailing bytes directly behind the tokens and passes tokens.size(), which tells the
// converter where the formula ends and the array data begins. New sheet entries land in the
// caller's list, so tests that reuse a list see its indexes carry over.
TResult Convert(const Bytes& tokens, const Bytes& trailing, TExternSheetList& sheets, std::int32_t version = 5,
                const TExternSheetInFileList* inFile = nullptr) {
    Bytes source = tokens;
    source.insert(source.end(), trailing.begin(), trailing.end());
    // The expected strings depend on code page 1251: 0xCF decodes to U+041F and 0xF0 to U+0440,
    // which show up in the results as 1F 04 and 40 04.
    const std::unique_ptr<TEncoding> encoding = CreateCodePageEncoding(1251);
    TBiff5FormulaConverter converter;
    converter.ConvertToBiff8(source, 0, false, version, encoding.get(), true, inFile, sheets, tokens.size());
    Bytes whole(converter.ResultSize());
    converter.WriteResult(whole, 0);
    // The buffer was sized by ResultSize, so this holds only if tokens and trailing data together
    // fill it exactly.
    EXPECT_EQ(whole.size() - converter.TrailingDataSize(), converter.Tokens().size());
    return {converter.Tokens(), converter.TrailingData()};
}

TEST(Biff5FormulaConverter, TokensBecomeTheirBiff8Form) {
    struct Case {
        const char* What;
        std::int32_t Version;
        Bytes Source;
        Bytes Expected;
    };
    // A BIFF5 row word keeps the row in its low 14 bits and the relative flags in the top two. In
    // the whole-column case 0xFFFF is therefore row 16383 with both flags set, while in the RefN
    // case the same word is the signed offset -1. The memory token loses its own three bytes but
    // the tokens it covers stay, and the name shrinks from 15 bytes to 5.
    const Case cases[] = {
        // SUM(A1:A16384): the last BIFF5 row is the last BIFF8 row; relative flags move to the column word.
        {"whole-column area",
         5,
         {0x25, 0x00, 0xC0, 0xFF, 0xFF, 0x00, 0x00, 0x22, 0x01, 0x04, 0x00},
         {0x25, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xC0, 0x00, 0xC0, 0x22, 0x01, 0x04, 0x00}},
        // IF(A1,1,2): the If and Goto attributes go, the function stays.
        {"IF loses its jumps",
         5,
         {0x44, 0x00, 0xC0, 0x00, 0x19, 0x02, 0x04, 0x00, 0x1E, 0x01, 0x00, 0x19, 0x08,
          0x03, 0x00, 0x1E, 0x02, 0x00, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00},
         {0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x42, 0x03, 0x01, 0x00}},
        // An 8-bit string constant decoded by the code page.
        {"string constant", 5, {0x17, 0x02, 0xCF, 0xF0}, {0x17, 0x02, 0x01, 0x1F, 0x04, 0x40, 0x04}},
        // BIFF3 one-byte function indexes grow to two bytes.
        {"BIFF3 functions",
         3,
         {0x1E, 0x01, 0x00, 0x21, 0x0F, 0x22, 0x01, 0x04},
         {0x1E, 0x01, 0x00, 0x21, 0x0F, 0x00, 0x22, 0x01, 0x04, 0x00}},
        // A relative row offset of -1 in a shared formula stays -1.
        {"RefN above", 5, {0x2C, 0xFF, 0xFF, 0x00}, {0x2C, 0xFF, 0xFF, 0x00, 0xC0}},
        {"memory token dropped", 5, {0x29, 0x03, 0x00, 0x1E, 0x01, 0x00}, {0x1E, 0x01, 0x00}},
        {"name", 5, {0x23, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x23, 0x02, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        TExternSheetList sheets;
        EXPECT_EQ(Convert(c.Source, {}, sheets, c.Version).Tokens, c.Expected) << c.What;
    }
}

// Builds an 18-byte BIFF5 reference: id, signed book index, eight filler bytes, first and last
// sheet, row word 0x0001 and column 2. With no flag bits in the row word, both coordinates are
// absolute. Book -1 is written as FF FF and means the workbook itself.
Bytes Ref3d(std::int16_t book, std::uint16_t first, std::uint16_t last, std::uint8_t id = 0x3A) {
    Bytes b = {id, static_cast<std::uint8_t>(book), static_cast<std::uint8_t>(book >> 8)};
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                       static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8), 0x01, 0x00, 0x02});
    return b;
}

TEST(Biff5FormulaConverter, ThreeDReferencesShareTheirExternSheetEntry) {
    // One list serves all the conversions here: sheets 1 to 2 take index 0, sheet 0 takes index 1,
    // and the repeated pair must find index 0 again instead of adding a third entry.
    TExternSheetList sheets;
    const Bytes first = Convert(Ref3d(-1, 1, 2), {}, sheets).Tokens;
    const Bytes other = Convert(Ref3d(-1, 0, 0), {}, sheets).Tokens;
    const Bytes again = Convert(Ref3d(-1, 1, 2), {}, sheets).Tokens;
    EXPECT_EQ(first, (Bytes{0x3A, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(other, (Bytes{0x3A, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(again, first);
    ASSERT_EQ(sheets.Count(), 2);
    EXPECT_TRUE(sheets.Items(0).MatchesLocal(1, 2));
    // Another workbook's sheet has no place here: the reference becomes its error form.
    EXPECT_EQ(Convert(Ref3d(1, 0, 0), {}, sheets).Tokens, (Bytes{0x3C, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}));
    // Writing the error form must not register a sheet, so the count stays at 2.
    EXPECT_EQ(sheets.Count(), 2);
}

TEST(Biff5FormulaConverter, ArrayDataMovesBehindLongerTokensAndIsConverted) {
    TExternSheetList sheets;
    // {"Пр",1} after a string constant that grows by its option byte.
    const Bytes tokens = {0x17, 0x01, 'a', 0x20, 0, 0, 0, 0, 0, 0, 0};
    // BIFF5 array data stores the column count in one byte and the row count in two, then tagged
    // elements: 0x02 is a string with a one-byte length, 0x01 a number of eight bytes.
    Bytes trailing = {0x02, 0x01, 0x00, 0x02, 0x02, 0xCF, 0xF0, 0x01};
    trailing.insert(trailing.end(), 8, 0);
    trailing.push_back(0x99); // the record's own bytes after the array
    const TResult r = Convert(tokens, trailing, sheets);
    EXPECT_EQ(r.Tokens, (Bytes{0x17, 0x01, 0x00, 'a', 0x20, 0, 0, 0, 0, 0, 0, 0}));
    // BIFF8 stores both counts less one, so 2 columns and 1 row become 01 and 00 00. The string
    // gets a two-byte length and an option byte of 1 for 16-bit characters; the number and the
    // closing 0x99 pass through unchanged.
    Bytes expected = {0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01, 0x1F, 0x04, 0x40, 0x04, 0x01};
    expected.insert(expected.end(), 8, 0);
    expected.push_back(0x99);
    EXPECT_EQ(r.Trailing, expected);
}

TEST(Biff5FormulaConverter, SheetContextOfBiff4MakesReferences3D) {
    TExternSheetInFileList inFile;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the C
    // of the path would become part of the escape.
    inFile.Add(u"\x01"
               u"C:\\data\\other.xls");
    inFile.Add(std::u16string(1, u'\x02'));
    TExternSheetList sheets;
    // Sheet token naming the first EXTERNSHEET, a Ref, EndSheet, then a plain Ref.
    const Bytes source = {0x1A, 0,    0,    0,    0, 0, 0, 0x01, 0,    0,    0,    0x24,
                          0x00, 0xC0, 0x01, 0x1B, 0, 0, 0, 0,    0x24, 0x00, 0xC0, 0x01};
    const Bytes tokens = Convert(source, {}, sheets, 4, &inFile).Tokens;
    // The sheet tokens leave no bytes of their own. The first reference turns into 0x3A with sheet
    // index 0, and the one after EndSheet stays a plain 0x24.
    EXPECT_EQ(tokens, (Bytes{0x3A, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x24, 0x00, 0x00, 0x01, 0xC0}));
    ASSERT_EQ(sheets.Count(), 1);
    // The path matches despite its different case, and the file name stands in as the sheet name
    // because the entry carries none.
    EXPECT_TRUE(sheets.Items(0).MatchesExternal(u"c:\\data\\OTHER.xls", u"other.xls", u"other.xls"));
}

TEST(Biff5FormulaConverter, BadTokensFail) {
    struct Case {
        Bytes Source;
        TEngineError Error;
    };
    const Case cases[] = {
        {{0x18, 0x00}, TEngineError::FormulaTokenUnsupported}, {{0x00}, TEngineError::FormulaTokenUnsupported},
        {{0x1F, 0x00, 0x00}, TEngineError::FileInvalid},       {{0x17, 0x09, 'a'}, TEngineError::FileInvalid},
        {{0x3A, 0xFF, 0xFF}, TEngineError::FileInvalid},
    };
    for (const Case& c : cases) {
        TExternSheetList sheets;
        try {
            Convert(c.Source, {}, sheets);
            // Reached only if Convert returns normally, so a silently accepted token also fails
            // the test.
            ADD_FAILURE() << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
        }
    }
    TExternSheetList sheets;
    // An array constant whose data is missing.
    try {
        // The token itself is complete at eight bytes, but the array header needs three bytes and
        // only two follow.
        Convert({0x20, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x01}, sheets);
        ADD_FAILURE() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
    }
}

} // namespace
} // namespace sorvelin::engine
