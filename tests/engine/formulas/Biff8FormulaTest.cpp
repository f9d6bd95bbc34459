// Formula tokens to BIFF8 formula bytes and back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TBytes Hex(const std::string& hex) {
    TBytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const TBytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string Write(IFormulaWorkbook* book, const TParsedTokenList& tokens, int32_t type = 0, int32_t* size = nullptr) {
    TBytes data;
    int32_t cce = -1;
    TFormulaConvertInternalToBiff8::Convert(book, tokens, type, data, cce);
    if (size) *size = cce;
    return ToHex(data);
}

std::unique_ptr<TParsedTokenList> Read(TFormulaWorkbookStub& book, const TBytes& bytes, int32_t cce,
                                       bool relative = false) {
    return TFormulaConvertBiff8ToInternal::ParseRelative(&book, &book.Cache, relative, cce, 0, bytes);
}

} // namespace

TEST(Biff8Formula, AcceptanceBytes) {
    TFormulaBook book;
    int32_t cce = 0;
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=1+2"), 0, &cce), "1e01001e020003");
    EXPECT_EQ(cce, 7);
    EXPECT_EQ(Describe(*Read(book, Hex("1e01001e020003"), 7)), u"1 2 +");

    // A shared-formula reference one row up and one column left.
    TParsedTokenList refN(Tokens(Owned<TRefNToken>(0x2C, -1, -1, false, false, 1)));
    EXPECT_EQ(Write(&book, refN), "2cffffffc0");
    auto back = Read(book, Hex("2cffffffc0"), 5, true);
    auto* ref = dynamic_cast<TRefNToken*>(back->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Row(), -1);
    EXPECT_EQ(ref->Col(), -1);

    const std::string array = Write(&book, *ParseText(&book, u"={1,\"a\";TRUE,#N/A}"), 0, &cce);
    EXPECT_EQ(cce, 8);
    EXPECT_EQ(array.substr(2, 14), "00000000000000");
    EXPECT_EQ(array.substr(16), "010100"
                                "01000000000000f03f"
                                "0201000061"
                                "040100000000000000"
                                "102a00000000000000");
    auto arrayBack = Read(book, Hex(array), 8);
    auto* arrayToken = dynamic_cast<TArrayDataToken*>(arrayBack->GetToken(0));
    ASSERT_NE(arrayToken, nullptr);
    EXPECT_EQ((*arrayToken->Values())[0][1].AsString(), u"a");
    EXPECT_EQ(Write(&book, *arrayBack), array);
}

TEST(Biff8Formula, FutureFunctionGetsItsNameOperand) {
    TFormulaBook book;
    book.Names = {{u"_xlfn.CONCAT", 0, true}};
    // IF(A1,CONCAT("a"),2) as a file stores it: the IF jumps count the name operand.
    const std::string stored = "44000000c0"
                               "19021100"
                               "2301000000"
                               "17010061"
                               "4202ff00"
                               "19080a00"
                               "1e0200"
                               "19080300"
                               "42030100";
    auto tokens = Read(book, Hex(stored), static_cast<int32_t>(stored.size() / 2));
    EXPECT_EQ(Describe(*tokens), u"#68 #25 \"a\" CONCAT/1 #25 2 #25 IF/3");
    EXPECT_EQ(Write(&book, *tokens), stored);

    // From text, without jumps: the name goes before the first argument.
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=CONCAT(\"a\",\"b\")")), "230100000017010061170100624203ff00");
    // Only measuring the length: no names needed.
    EXPECT_EQ(Write(nullptr, *ParseText(&book, u"=CONCAT(\"a\")")).size(), 26u);
    book.Names.clear();
    EXPECT_EQ(CoreErrorOf([&] { Write(&book, *tokens); }), TEngineError::NamedRangeNotFound);
    // Only a name flagged as an add-in function carries the call, whatever its case.
    book.Names = {{u"_xlfn.CONCAT", 0, false}};
    EXPECT_EQ(CoreErrorOf([&] { Write(&book, *tokens); }), TEngineError::NamedRangeNotFound);
    book.Names = {{u"_xlfn.CONCAT", 0, false}, {u"_XLFN.concat", 0, true}};
    EXPECT_EQ(Write(&book, *tokens).substr(18, 10), "2302000000");

    // A name that is not a future function leaves a user-defined call.
    book.Names = {{u"MyFunc", 0}};
    EXPECT_EQ(Describe(*Read(book,
                             Hex("230100000017010061"
                                 "4202ff00"),
                             13)),
              u"name1 \"a\" USER.DEFINED/2");
}

TEST(Biff8Formula, LibreOfficeFormulasWriteBackIdentical) {
    std::ifstream in(SORVELIN_SOURCE_DIR "/tests/fixtures/engine/formulas/biff8_formulas.txt");
    ASSERT_TRUE(in) << "biff8_formulas.txt missing";
    TFormulaBook book;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string cell, text, cce, hex;
        std::getline(fields, cell, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, cce, '\t');
        std::getline(fields, hex, '\t');
        SCOPED_TRACE(text);
        auto tokens = Read(book, Hex(hex), std::stoi(cce));
        std::string expected = hex;
        // The writer zeroes the unused bytes after an array token, which this file fills.
        if (text == "={1,2;3,4}") expected.replace(2, 14, "00000000000000");
        EXPECT_EQ(Write(&book, *tokens), expected);
        ++count;
    }
    EXPECT_GE(count, 10);
}

TEST(Biff8Formula, IfJumpsBecomeTokenIndexes) {
    TFormulaBook book;
    auto tokens = Read(book, Hex("44000000c0190207001e010019080a001e02001908030042030100"), 27);
    ASSERT_EQ(tokens->Count(), 7);
    EXPECT_EQ(AsAttrGotoToken(tokens->GetToken(1))->Target(), 4); // false branch: integer 2
    EXPECT_EQ(AsAttrGotoToken(tokens->GetToken(3))->Target(), 7); // after IF
    EXPECT_EQ(AsAttrGotoToken(tokens->GetToken(5))->Target(), 7);
}

// Natural-language references: the marker in front of the reference the label
// stands for is passed over, whatever its kind, also inside the span of a
// memory token (which then ends where it did).
TEST(Biff8Formula, LabelReferenceMarkersArePassedOver) {
    TFormulaBook book;
    const std::u16string area = Describe(*Read(book, Hex("250100030000000000"), 9));
    for (const char* kind : {"01", "02", "03", "06", "07", "0a", "0b", "0d", "0f", "10"}) {
        SCOPED_TRACE(kind);
        const TBytes bytes = Hex(std::string("18") + kind + "00000c80" + "250100030000000000");
        EXPECT_EQ(Describe(*Read(book, bytes, 15)), area);
    }
    // As Excel stores "Dec Profit" (a column label intersected with a name), with an area for the name.
    auto tokens = Read(book, Hex("491900180a00000c8025010003000c000c00250300030001000d000f"), 28);
    ASSERT_EQ(tokens->Count(), 4);
    auto* mem = AsSimpleMemToken(tokens->GetToken(0));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->End(), 4);
}

TEST(Biff8Formula, CellDecodingAndLimits) {
    TFormulaBook book;
    auto last = Read(book, Hex("24ffffff00"), 5);
    auto* ref = AsRefToken(last->GetToken(0));
    EXPECT_EQ(ref->Row(), MaxRowIndex());
    EXPECT_EQ(ref->Col(), MaxColIndex());
    EXPECT_TRUE(ref->RowAbsolute() && ref->ColAbsolute());
    EXPECT_EQ(Write(&book, *last), "24ffffff00");
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=$A:$XFD")), "450000ffff0000ff00");
    EXPECT_EQ(Describe(*Read(book, Hex("1d02"), 2)), u"0"); // only 1 is TRUE
    // An empty string keeps its option byte.
    EXPECT_EQ(Write(&book, *Read(book, Hex("170000"), 3)), "170000");

    EXPECT_EQ(AdapterError([&] { Write(&book, *ParseText(&book, u"=A70000")); }), TEngineError::TooManyRows);
    EXPECT_EQ(AdapterError([&] { Write(&book, *ParseText(&book, u"=IV1+IW1")); }), TEngineError::TooManyColumns);
    TParsedTokenList farRow(Tokens(Owned<TRefNToken>(0x2C, 32767, 0, false, false, 2)));
    EXPECT_EQ(AdapterError([&] { Write(&book, farRow); }), TEngineError::TooManyRows);
}

TEST(Biff8Formula, FormulaTypeForbidsTokens) {
    TFormulaBook book;
    // A name cannot hold a plain reference: the whole formula becomes #N/A.
    int32_t cce = 0;
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=A1+1"), 1, &cce), "1c2a");
    EXPECT_EQ(cce, 2);
    EXPECT_EQ(Write(&book, *ParseText(&book, u"={1,2}"), 2), "1c2a");
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=1+2"), 4), "1c2a");
    EXPECT_EQ(Write(&book, *ParseText(&book, u"=1+2"), 3), "1e01001e020003");
}

TEST(Biff8Formula, BadBytesRaiseWithoutOverreading) {
    TFormulaBook book;
    struct TCase {
        const char* Hex;
        int32_t Cce;
        TEngineError Adapter;
    };
    const TCase cases[] = {
        {"1e01", 2, TEngineError::FileInvalid},                   // integer cut short
        {"1f0000", 3, TEngineError::FileInvalid},                 // number cut short
        {"170561", 3, TEngineError::FileInvalid},                 // string longer than the bytes
        {"2000000000000000", 8, TEngineError::FileInvalid},       // array without extra data
        {"2000000000000000050500", 8, TEngineError::FileInvalid}, // array bigger than its extra data
        {"200000000000000000000003"
         "0000000000000000",
         8, TEngineError::FormulaTokenUnsupported},                   // unknown array element
        {"30", 1, TEngineError::FormulaTokenUnsupportedAt},           // unknown ptg
        {"18", 1, TEngineError::FileInvalid},                         // label reference cut short
        {"180500000000", 6, TEngineError::FormulaTokenUnsupportedAt}, // label reference of an unknown kind
        {"181d00000000", 6, TEngineError::FormulaTokenUnsupportedAt}, // pivot field name
        {"19020100", 4, TEngineError::FileInvalid},                   // jump into the middle of nothing
        {"1904ff00", 4, TEngineError::FileInvalid},                   // choose table past the end
        {"1e010019400701", 7, TEngineError::FileInvalid},             // whitespace of a kind beyond 0..6
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hex);
        const TBytes bytes = Hex(c.Hex);
        EXPECT_EQ(AdapterError([&] { Read(book, bytes, c.Cce); }), c.Adapter);
    }
    // Beyond the buffer altogether.
    const TBytes two = Hex("1e01");
    EXPECT_EQ(
        AdapterError([&] { TFormulaConvertBiff8ToInternal::ParseRelative(&book, &book.Cache, false, 5, 0, two); }),
        TEngineError::FileInvalid);

    // In recovery mode an unknown ptg gives an empty formula and a trace.
    TBiff8FormulaState state;
    state.RecoveryMode = true;
    std::vector<std::u16string> traced;
    SetOnTrace([&](const TDevuRerErrorInfo& info) { traced.push_back(info.Message); });
    bool aggregate = true, subtotal = true;
    const TBytes unknown = Hex("1e010030");
    auto empty = TFormulaConvertBiff8ToInternal::Parse(state, &book, 0, &book.Cache, false, aggregate, subtotal, false,
                                                       4, 0, unknown, 0);
    SetOnTrace(nullptr);
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(traced.size(), TraceOn() ? 1u : 0u);
}

TEST(Biff8Formula, OtherTokensWriteBackIdentical) {
    TFormulaBook book;
    struct TCase {
        const char* Hex;
        int32_t Cce;
        bool Relative;
    };
    const TCase cases[] = {
        {"290900"
         "250000010000c000c0"
         "19100000",
         16, false}, // memory function around SUM
        {"26000000000900"
         "250000010000c000c0"
         "0100"
         "0000010000000100",
         16, false},                                             // memory area and its rectangle
        {"2707000000090025000001000000000019100000", 20, false}, // memory error keeps its code
        {"3a0100ffffffc0", 7, true},                             // 3-D relative reference
        {"3b010000000500c0000100", 11, false},                   // 3-D area
        {"19400203"
         "1e0100"
         "19010000",
         11, false},                         // spaces and the volatile attribute
        {"390100020000001e0100", 10, false}, // extern name
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hex);
        const TBytes bytes = Hex(c.Hex);
        auto tokens = Read(book, bytes, c.Cce, c.Relative);
        EXPECT_EQ(Write(&book, *tokens), c.Hex);
    }
    auto relative = Read(book, Hex("3a0100ffffffc0"), 7, true);
    auto* ref = dynamic_cast<TRef3dNToken*>(relative->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Row(), -1);
    EXPECT_EQ(ref->GetExternSheet(), 1);
}

TEST(Biff8Formula, LocalThreeDReferencesReadAsPlainOnes) {
    struct TLocal : IExternSheetReferences {
        bool IsLocalSheetRef(int32_t externSheet) const override { return externSheet == 0; }
    } local;
    TFormulaBook book;
    TBiff8FormulaState state;
    TFormulaConvertBiff8ToInternal::Init(state);
    TFormulaConvertBiff8ToInternal::SetReferences(state, &local);
    bool aggregate = false, subtotal = false;
    const TBytes bytes = Hex("5a000002000100"
                             "5a010002000100"
                             "03");
    auto tokens = TFormulaConvertBiff8ToInternal::Parse(state, &book, 0, &book.Cache, false, aggregate, subtotal, false,
                                                        15, 0, bytes, 0);
    EXPECT_EQ(tokens->GetToken(0)->GetId(), 0x44);
    EXPECT_EQ(tokens->GetToken(0)->GetExternSheet(), -1);
    EXPECT_EQ(tokens->GetToken(1)->GetId(), 0x5A);
}
