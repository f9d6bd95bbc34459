// Formulas as public tokens and back.
#include <gtest/gtest.h>

#include "engine/formulas/FormulaConverterInternalToToken.h"
#include "engine/formulas/FormulaConverterTokenToInternal.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/Token.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Parses the text, converts it to public tokens and back, and writes the result as text again.
// Anything lost in either direction shows as a difference from the input. Both conversions get the
// same book, so names and sheets resolve alike.
std::u16string Through(TFormulaBook& book, const std::u16string& text) {
    auto api = TFormulaConverterInternalToToken::ConvertTokensToApiTokens(book, *ParseText(&book, text));
    return WriteText(*TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, *api), &book);
}

} // namespace

TEST(PublicTokens, FormulasRoundTrip) {
    TFormulaBook book;
    // Rate has to exist before the loop, because converting a name the workbook lacks throws
    // NamedRangeNotFound.
    book.Names = {{u"Rate", 0}};
    // The formulas cover forms that are easily lost on the way: a space as intersection operator,
    // parentheses, an omitted argument, array constants and error values. The last one, 70000, is
    // too large for the 16-bit integer token and has to travel as a floating-point number.
    for (const char16_t* text :
         {u"=$B$3", u"=A1+B$2*2.5", u"=SUM(A1:B2,Sheet2!$C$1)", u"=Sheet2!A1:Sheet2!B2", u"=-A1%", u"=Rate&\"x\"",
          u"={1,2;3,4}", u"=A1:B2 B1:C3", u"=(A1,B1)", u"=IF(A1,,1)", u"=#REF!", u"=TRUE", u"=#N/A", u"=70000"})
        EXPECT_EQ(Through(book, text), text);
}

TEST(PublicTokens, AddressesAndOffsets) {
    TFormulaBook book;
    auto api = TFormulaConverterInternalToToken::ConvertTokensToApiTokens(book, *ParseText(&book, u"=$B$3"));
    ASSERT_EQ(api->Count(), 1);
    auto* cell = dynamic_cast<TTokenCellAddress*>(api->GetItem(0));
    ASSERT_NE(cell, nullptr);
    // Public addresses count from 1, so $B$3 is row 3 and column 2, where the internal token holds
    // 2 and 1.
    EXPECT_EQ(cell->FAddress.Row, 3);
    EXPECT_EQ(cell->FAddress.Col, 2);
    EXPECT_TRUE(cell->FAddress.RowAbsolute && cell->FAddress.ColAbsolute);

    TParsedTokenList shared(Tokens(Owned<TRefNToken>(0x2C, -1, 2, false, false, 2)));
    auto relative = TFormulaConverterInternalToToken::ConvertTokensToApiTokens(book, shared);
    auto* offsets = dynamic_cast<TTokenRelativeCellAddress*>(relative->GetItem(0));
    ASSERT_NE(offsets, nullptr);
    // Offsets are distances and not positions, so they pass in both directions without the shift
    // by one.
    EXPECT_EQ(offsets->FRowOffset, -1);
    EXPECT_EQ(offsets->FColOffset, 2);
    // The way back must give a relative token again; a plain reference would read -1 as a row
    // number.
    auto back = TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, *relative);
    auto* ref = dynamic_cast<TRefNToken*>(back->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Row(), -1);
    EXPECT_EQ(ref->Col(), 2);
}

TEST(PublicTokens, DataAndChecks) {
    TFormulaBook book;
    TTokenList list;
    // The integer token 0x1E holds whole numbers from 0 to 65535. Of these four values 7 fits,
    // while 7.5 has a fraction, -1 is negative and 65536 is one too large, so they become number
    // tokens, 0x1F.
    list.Add(std::make_unique<TTokenData>(TFormulaValue(7.0)));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(7.5)));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(-1.0)));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(65536.0)));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(u"")));
    list.Add(std::make_unique<TTokenWhitespace>(2, TTokenWhitespaceCharacter::CarriageReturn,
                                                TTokenWhitespacePosition::BeforeCloseParen));
    auto tokens = TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, list);
    ASSERT_EQ(tokens->Count(), 5);
    EXPECT_EQ(tokens->GetToken(0)->GetId(), 0x1E);
    EXPECT_EQ(tokens->GetToken(1)->GetId(), 0x1F);
    EXPECT_EQ(tokens->GetToken(2)->GetId(), 0x1F);
    EXPECT_EQ(tokens->GetToken(3)->GetId(), 0x1F);
    auto* space = dynamic_cast<TAttrSpaceToken*>(tokens->GetToken(4));
    ASSERT_NE(space, nullptr);
    // Character and position are folded into one kind: a carriage return before a closing
    // parenthesis gives 5. The count of 2 is kept apart from it.
    EXPECT_EQ(space->Kind(), 5);
    EXPECT_EQ(space->Count(), 2);

    // These checks sit in the constructors of the public tokens, so a bad value fails before it
    // reaches a list or the converter.
    EXPECT_EQ(CoreErrorOf([] { TTokenFunction(u"NOSUCHFUNCTION", 1); }), TEngineError::FunctionNotFound);
    EXPECT_EQ(CoreErrorOf([] { TTokenFunction(u"", 1); }), TEngineError::ParameterNull);
    // The braces matter: with round brackets the statement would declare a function named
    // TFormulaValue, and nothing would be constructed or thrown.
    EXPECT_EQ(CoreErrorOf([] { TTokenData{TFormulaValue()}; }), TEngineError::ParameterNull);
    EXPECT_EQ(CoreErrorOf(
                  [] { TTokenWhitespace(0, TTokenWhitespaceCharacter::Space, TTokenWhitespacePosition::BeforeNext); }),
              TEngineError::ParameterOutOfRange);

    TTokenList tooMany;
    // The constructor accepts 255 arguments; the limit is enforced when the token is converted.
    tooMany.Add(std::make_unique<TTokenFunction>(u"SUM", 255));
    EXPECT_EQ(CoreErrorOf([&] { TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, tooMany); }),
              TEngineError::FunctionTooManyArguments);
    TTokenList missingName;
    missingName.Add(std::make_unique<TTokenName>(u"Nowhere", u"", u""));
    EXPECT_EQ(CoreErrorOf([&] { TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, missingName); }),
              TEngineError::NamedRangeNotFound);
    TTokenList otherBook;
    // The same unknown name qualified with another workbook gives no token and no exception, so
    // callers can't count on NamedRangeNotFound here.
    otherBook.Add(std::make_unique<TTokenName>(u"Nowhere", u"Book2.xlsx", u""));
    EXPECT_TRUE(TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, otherBook)->IsEmpty());
}

TEST(PublicTokens, DatesFollowTheWorkbooksDateSystem) {
    for (const bool dates1904 : {false, true}) {
        TFormulaBook book;
        book.Dates1904 = dates1904;
        TTokenList list;
        // The date is given as a 1900-based serial number whatever the workbook uses, and the
        // converter shifts it. For 1904 dates, 45000 becomes 45000 - 1462 = 43538 and 45000.5
        // becomes 43538.5.
        list.Add(std::make_unique<TTokenData>(TFormulaValue::FromSingle(TSingleFormulaValue::CreateDateTime(45000))));
        list.Add(std::make_unique<TTokenData>(TFormulaValue::FromSingle(TSingleFormulaValue::CreateDateTime(45000.5))));
        list.Add(std::make_unique<TTokenOperator>(3));
        auto tokens = TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, list);
        // The same day counts 1462 days less from 1904.
        const double day = dates1904 ? 43538 : 45000;
        EXPECT_EQ(Describe(*tokens), IntToStrInv(static_cast<int>(day)) + u" " + DoubleToStrInv(day + 0.5) + u" +")
            << dates1904;
        EXPECT_EQ(tokens->GetToken(0)->GetId(), 0x1E); // a whole day stays an integer token
    }
}

TEST(PublicTokens, UserDefinedFunctionsGetTheirNameOperand) {
    TFormulaBook book;
    book.Functions.Add(std::make_unique<TUserDefinedFunctionContainer>(
        1, std::make_unique<TUserDefinedFunction>(u"MYFUNC", u"MyFunc")));
    book.Functions.Add(std::make_unique<TUserDefinedFunctionContainer>(
        0, std::make_unique<TUserDefinedFunction>(u"ADDINFUNC", u"AddInFunc")));
    auto call = [&](const char16_t* name, std::int32_t args) {
        // The public constructor knows only built-in functions; the name is a field callers may set.
        auto token = std::make_unique<TTokenFunction>(u"SUM", args);
        token->FFunctionName = name;
        return token;
    };
    TTokenList list;
    // In postfix order this is MYFUNC(1+2,3)+ADDINFUNC(). The first argument is itself three
    // tokens long, so the converter has to step back over whole expressions to find where the call
    // begins.
    list.Add(std::make_unique<TTokenData>(TFormulaValue(1.0)));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(2.0)));
    list.Add(std::make_unique<TTokenOperator>(3));
    list.Add(std::make_unique<TTokenData>(TFormulaValue(3.0)));
    list.Add(call(u"MYFUNC", 2));
    list.Add(call(u"ADDINFUNC", 0));
    list.Add(std::make_unique<TTokenOperator>(3));
    auto tokens = TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, list);
    // Local functions go through a workbook name, add-ins through an external name.
    EXPECT_EQ(Describe(*tokens), u"name1 1 2 + 3 USER.DEFINED/3 name1 USER.DEFINED/1 +");
    // Both names are described as name1; the base id tells that this one is the external name.
    EXPECT_EQ(tokens->GetToken(6)->GetBaseId(), 0x39);
    // Conversion changes the workbook: Names was empty before, and the function names are added as
    // they are needed.
    ASSERT_EQ(book.Names.size(), 1u);
    EXPECT_EQ(book.Names[0].Name, u"MYFUNC");
    EXPECT_EQ(book.ExternalNames[u""], std::vector<std::u16string>{u"ADDINFUNC"});

    TTokenList unknown;
    // The name was set after construction and so escaped the constructor's check; the converter
    // looks it up again and throws.
    unknown.Add(call(u"NOSUCHFUNCTION", 0));
    EXPECT_EQ(CoreErrorOf([&] { TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(book, unknown); }),
              TEngineError::FunctionNotFound);
}
