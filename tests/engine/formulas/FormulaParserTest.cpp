/*
 * Checks how formula text becomes tokens: operand and operator order, token ids and classes,
 * stored offsets, limits, and the errors for text that is no formula. A text goes through
 * ParseText with a stub workbook, and the tokens are then inspected directly, described as a short
 * string, or written back as text. Failing texts go through ExpectErrors or CoreErrorOf, which
 * look at the engine error that was raised. The tests share no state: each one builds its own
 * book, which by default refuses names it does not know.
 */
#include <gtest/gtest.h>

#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

struct TErrorCase {
    const char16_t* Text;
    TEngineError Error;
    const char16_t* Message; // null: the error alone is checked
};

// Parses each text and expects an engine exception with the given code. A text that parses is
// recorded as a failure without ending the loop, so the remaining cases still run. An exception of
// another type is not caught here and ends the calling test.
void ExpectErrors(IFormulaWorkbook* book, std::initializer_list<TErrorCase> cases) {
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)).c_str());
        try {
            ParseText(book, c.Text);
            ADD_FAILURE() << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
            if (c.Message) EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace

// The expected strings list tokens in the order they are evaluated, operands first. They show that
// minus binds tighter than power, as "2 neg 2 ^" is (-2)^2 = 4, and that power groups from the
// left, as "2 3 ^ 2 ^" is (2^3)^2 = 64 and not 512.
TEST(FormulaParser, EmitsOperandsBeforeOperators) {
    TFormulaBook book;
    const struct {
        const char16_t* Text;
        const char16_t* Tokens;
    } cases[] = {
        {u"=1+2*3", u"1 2 3 * +"},
        {u"=(1+2)*3", u"1 2 + () 3 *"},
        {u"=-2^2", u"2 neg 2 ^"},
        {u"=2^3^2", u"2 3 ^ 2 ^"},
        {u"=1-2-3", u"1 2 - 3 -"},
        {u"=+-1", u"1 neg uplus"},
        {u"=50%%", u"50 % %"},
        {u"=1&\"a\"=\"b\"", u"1 \"a\" & \"b\" ="},
        {u"=1<=2", u"1 2 <="},
        {u"=1<>2", u"1 2 <>"},
        {u"=1>=2", u"1 2 >="},
        {u"=1.5", u"1.5"},
        {u"=65536", u"65536"},
        {u"=SUM()", u"SUM/0"},
        {u"=SUM(,)", u"missing missing SUM/2"},
        {u"=SUM(A1,B1)", u"#36 #36 SUM/2"},
        {u"=(A1,B1)", u"#36 #36 union ()"},
        {u"=A1:B2 B1:C3", u"#37 #37 isect"},
        {u"=A1:B2:C3", u"#37 #36 range"},
        {u"=SUM( A1 ,B1 )", u"ws0:1 #36 #36 ws4:1 SUM/2"},
        {u"=#N/A", u"42"},
        {u"=#REF!", u"#74"},
        {u"=TRUE", u"1"},
    };
    // "#36" and "#37" are token ids in decimal, 0x24 for a cell and 0x25 for an area. The "ws"
    // entries are whitespace tokens: in "=SUM( A1 ,B1 )" the blank before A1 and the one before
    // ")" are kept, while the blank before the comma leaves no token.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
        EXPECT_EQ(Describe(*ParseText(&book, c.Text)), c.Tokens);
    }
}

// Whole numbers up to 65535 fit the 16-bit integer token 0x1E; 65536 and 1.5 need the floating
// point token 0x1F. For references and calls the id also carries the class: the value class adds
// 0x20 to the reference class and the array class adds 0x40, so a cell is 0x24, 0x44 or 0x64.
TEST(FormulaParser, NumberTokensAndClasses) {
    TFormulaBook book;
    auto one = ParseText(&book, u"=1");
    EXPECT_EQ(one->GetToken(0)->GetId(), 0x1E);
    EXPECT_EQ(ParseText(&book, u"=65536")->GetToken(0)->GetId(), 0x1F);
    EXPECT_EQ(ParseText(&book, u"=1.5")->GetToken(0)->GetId(), 0x1F);

    // A reference consumed as a value takes the value class; an area given to
    // SUM stays a reference and the call gives a value.
    EXPECT_EQ(ParseText(&book, u"=A1+1")->GetToken(0)->GetId(), 0x44);
    auto sum = ParseText(&book, u"=SUM(A1:A3)");
    EXPECT_EQ(sum->GetToken(0)->GetId(), 0x25);
    EXPECT_EQ(sum->GetToken(1)->GetId(), 0x42);
    // In an array formula the operands inside a call take the array class.
    auto array = ParseText(&book, u"{=SUM(A1:A3*2)}");
    // 0x65 is the area id 0x25 plus 0x40. The constant 2 after it has no class and keeps 0x1E.
    EXPECT_EQ(array->GetToken(0)->GetId(), 0x65);
    EXPECT_EQ(array->GetToken(1)->GetId(), 0x1E);
    // The length counts the whole text as typed, with the braces and the equals sign.
    EXPECT_EQ(array->GetTextLength(), 15);
}

// Parses as seen from B2, which is row 1 and column 1 counted from 0. A relative part is stored as
// the distance from that cell, so A1 becomes -1, -1.
TEST(FormulaParser, RelativeReferencesStoreOffsets) {
    TFormulaBook book;
    auto a1 = ParseText(&book, u"=A1", 1, 1, false, true);
    const TRefToken* ref = AsRefToken(a1->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetBaseId(), 0x2C);
    EXPECT_EQ(ref->Row(), -1);
    EXPECT_EQ(ref->Col(), -1);
    // The same cell has to be given when writing, because the offsets mean a different reference
    // from anywhere else.
    EXPECT_EQ(WriteText(*a1, &book, false, 1, 1), u"=A1");
    // With both parts absolute there is nothing to offset, so the ordinary cell token 0x24 is used
    // instead of 0x2C.
    EXPECT_EQ(ParseText(&book, u"=$A$1", 1, 1, false, true)->GetToken(0)->GetBaseId(), 0x24);

    auto area = ParseText(&book, u"=Sheet2!A$1:B2", 1, 1, false, true);
    const TArea3dToken* a = AsArea3dToken(area->GetToken(0));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(dynamic_cast<const TArea3dNToken*>(a), nullptr);
    // Both rows are 0 for different reasons: Row1 is the absolute index of row 1, while Row2 is
    // the offset from row 1 to row 2 of B2, counted from 0 as 1 - 1.
    EXPECT_EQ(a->Row1(), 0);
    EXPECT_TRUE(a->Row1Absolute());
    EXPECT_EQ(a->Row2(), 0);
    EXPECT_EQ(a->Col1(), -1);
    EXPECT_EQ(WriteText(*area, &book, false, 1, 1), u"=Sheet2!A$1:B2");
}

TEST(FormulaParser, SyntaxErrors) {
    TFormulaBook book;
    // Uneven arrays are tried with a second row that is too short and one that is too long, as
    // both must be caught. A ";" separates rows inside braces but is no argument separator, so
    // "=SUM(1;2)" stops at it.
    ExpectErrors(
        &book,
        {
            {u"=A1 ", TEngineError::FormulaUnexpectedChar, u"Unexpected character \" \" at pos 3 on formula: \"=A1 \""},
            {u" =A1", TEngineError::FormulaMustStartWithEquals, nullptr},
            {u"A1", TEngineError::FormulaMustStartWithEquals, nullptr},
            {u"={1,2;3}", TEngineError::ArrayRowsUneven, nullptr},
            {u"={1,2;3,4,5}", TEngineError::ArrayRowsUneven, nullptr},
            {u"={1,2", TEngineError::FormulaMissingParenthesis, nullptr},
            {u"={\"a}", TEngineError::FormulaUnterminatedString, nullptr},
            {u"=SUM(1,2", TEngineError::FormulaUnexpectedEnd, nullptr},
            {u"=SUM(1;2)", TEngineError::FormulaUnexpectedChar,
             u"Unexpected character \";\" at pos 6 on formula: \"=SUM(1;2)\""},
            {u"=ROUND(1)", TEngineError::FunctionArgumentCount,
             u"Invalid number of parameters to function \"ROUND\": Expected between 2 and 2 "
             u"parameters and found 1"},
            {u"=A1:B", TEngineError::FormulaUnexpectedIdentifier, u"Unexpected Identifier: \"B\" on formula \"=A1:B\""},
            {u"=#FOO", TEngineError::FormulaUnexpectedIdentifier, nullptr},
            {u"=\"abc", TEngineError::FormulaUnterminatedString, nullptr},
            {u"=(1", TEngineError::FormulaMissingParenthesis, nullptr},
            {u"=1+", TEngineError::FormulaUnexpectedEnd, nullptr},
            {u"=", TEngineError::FormulaUnexpectedEnd, nullptr},
            {u"=FOO(1)", TEngineError::FunctionNotFound, nullptr},
            {u"=1:2:", TEngineError::FormulaUnexpectedEnd, nullptr},
            {u"=1,2", TEngineError::FormulaUnexpectedChar, nullptr},
            {u"=$", TEngineError::FormulaUnexpectedIdentifier, nullptr},
            {u"='Sheet1", TEngineError::FormulaUnterminatedString, nullptr},
            {u"=@", TEngineError::FormulaUnexpectedChar, u"Unexpected character \"@\" at pos 2 on formula: \"=@\""},
            {u"=Nowhere!A1", TEngineError::SheetDoesNotExist, nullptr},
            {u"{=1", TEngineError::FormulaUnexpectedEnd, nullptr},
        });
}

// A "," outside function arguments is the union operator: both sides must be
// references, so a parenthesised list of numbers is no formula.
TEST(FormulaParser, ParenthesisedListIsAUnionOfReferences) {
    TFormulaBook book;
    const struct {
        const char16_t* Text;
        const char16_t* Tokens;
    } accepted[] = {
        {u"=(A1,B1)", u"#36 #36 union ()"},
        {u"=(A1:B2,C3,D4)", u"#37 #36 union #36 union ()"},
        {u"=SUM((A1,B1),C1)", u"#36 #36 union () #36 SUM/2"},
        {u"=-(A1,B1)", u"#36 #36 union () neg"},
        {u"=(-A1,B1)", u"#36 #36 union neg ()"},
        {u"=(1:2,C:C)", u"#37 #37 union ()"},
    };
    // In "=(-A1,B1)" the union is built before the minus is applied, so the left side of the comma
    // is still the plain reference A1. With the minus on the right, as in "=(A1,-B1)" below, the
    // comma is not followed by a reference and the text is refused.
    for (const auto& c : accepted) {
        SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
        EXPECT_EQ(Describe(*ParseText(&book, c.Text)), c.Tokens);
    }
    // The error points at the comma and not at the operand: in "=L6-(-4,3)" the comma has index 7,
    // counted from 0.
    ExpectErrors(&book, {
                            {u"=L6-(-4,3)", TEngineError::FormulaUnexpectedChar,
                             u"Unexpected character \",\" at pos 7 on formula: \"=L6-(-4,3)\""},
                            {u"=(1,2)", TEngineError::FormulaUnexpectedChar, nullptr},
                            {u"=(A1,2)", TEngineError::FormulaUnexpectedChar, nullptr},
                            {u"=(1,A1)", TEngineError::FormulaUnexpectedChar, nullptr},
                            {u"=(A1,-B1)", TEngineError::FormulaUnexpectedChar, nullptr},
                            {u"=(\"a\",A1)", TEngineError::FormulaUnexpectedChar, nullptr},
                        });
}

TEST(FormulaParser, LengthLimitAndDeepNesting) {
    TFormulaBook book;
    // Exactly the longest formula is accepted; one character more is not.
    const std::u16string text = u"=" + std::u16string(MaxFormulaLength() - 3, u'-') + u"12";
    ASSERT_EQ(text.size(), static_cast<size_t>(MaxFormulaLength()));
    // One token for the number 12 and one for each of the MaxFormulaLength() - 3 minus signs,
    // which makes MaxFormulaLength() - 2.
    EXPECT_EQ(ParseText(&book, text)->Count(), static_cast<int32_t>(MaxFormulaLength()) - 2);
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&book, text + u"3"); }), TEngineError::FormulaTooLong);

    // Nesting never exhausts the stack.
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&book, u"=" + std::u16string(100000, u'(')); }),
              TEngineError::FormulaTooLong);
    // A hundred nested calls are within the limit and must survive the way to tokens and back.
    std::u16string nested = u"=";
    for (int i = 0; i < 100; ++i)
        nested += u"ABS(";
    nested += u"1" + std::u16string(100, u')');
    EXPECT_EQ(RoundTrip(&book, nested), nested);
    // This text has only 602 characters. It is refused for its depth, which is reported with the
    // same error as excess length.
    EXPECT_EQ(
        CoreErrorOf([&] { ParseText(&book, u"=" + std::u16string(300, u'(') + u"1" + std::u16string(300, u')')); }),
        TEngineError::FormulaTooLong);
}

// Whole rows and columns are ordinary areas that reach the sheet's edges: "1:3" is stored as rows
// 0 to 2 with columns 0 to MaxColIndex(). The writer recognises such an area by its bounds and
// gives back the short form.
TEST(FormulaParser, WholeRowsColumnsAndR1C1) {
    TFormulaBook book;
    auto rows = ParseText(&book, u"=1:3");
    const TAreaToken* r = AsAreaToken(rows->GetToken(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Row1(), 0);
    EXPECT_EQ(r->Row2(), 2);
    EXPECT_EQ(r->Col1(), 0);
    EXPECT_EQ(r->Col2(), MaxColIndex());
    auto cols = ParseText(&book, u"=A:C");
    EXPECT_EQ(AsAreaToken(cols->GetToken(0))->Row2(), MaxRowIndex());
    EXPECT_EQ(WriteText(*cols, &book), u"=A:C");
    // An area over the full sheet is both whole rows and whole columns; the row form wins.
    EXPECT_EQ(RoundTrip(&book, u"=A1:XFD1048576"), u"=1:1048576");
    // Past the last column it is no cell, but a name that does not exist.
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&book, u"=XFE1"); }), TEngineError::FormulaUnexpectedIdentifier);
}
