/*
 * Checks the way from tokens back to text, mostly by parsing a text, writing the tokens and
 * comparing the result. The same tokens can be written for display, with "=" and readable book
 * names, or for a file, without "=" and with numbered books and prefixed newer functions. What is
 * written also depends on the workbook, the cell the formula sits in and the cell list, and tests
 * leave these out or change them to show the effect. Tokens that no text gives directly, such as
 * members of array formulas and data tables, are built by hand.
 */
#include <gtest/gtest.h>

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/CellFunctionTables.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Narrows character by character for failure output; meant for the ASCII texts used in these
// tests.
std::string Narrow(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

// Adds what the name and external book cases look up. The number beside a name is its scope: 0 for
// the workbook, otherwise the sheet counted from 1, so Local belongs to Sheet2. Order matters in
// two places: the position in ExternalBooks gives the numbers [1] and [2] in file text, and the
// three names take indexes 0 to 2, so a name added later gets 3.
struct TBookWithNames : TFormulaBook {
    TBookWithNames() {
        Names = {{u"MyName", 0}, {u"Local", 2}, {std::u16string(1, u'\x06'), 1}};
        ExternalBooks = {u"Book2.xlsx", u"C:\\data\\Book3.xlsx"};
        ExternalNames[u"Book2.xlsx"] = {u"Rate"};
        Functions.Add(std::make_unique<TUserDefinedFunctionContainer>(
            1, std::make_unique<TUserDefinedFunction>(u"MYFUNC", u"MyFunc")));
    }
};

} // namespace

TEST(FormulaTextWriter, RoundTripsWhatWasTyped) {
    TBookWithNames book;
    // Each text parses and writes back unchanged.
    for (const char16_t* text : {
             u"=1+2*3",
             u"=(1+2)*3",
             u"=-2^2",
             u"=1 + 2",
             u"= (A1)",
             u"=SUM( A1,B1 )",
             u"=SUM( )",
             u"=IF(A1,,)",
             u"=A1:B2 B1:C3",
             u"=A1  B1",
             u"=(A1,B1)",
             u"=A1 :B1",
             u"=-A1:B2",
             u"=50%",
             u"=\"a\"\"b\"&\"\"",
             u"={1,2;\"a\",TRUE}",
             u"={#N/A,-1.5,FALSE}",
             u"=#DIV/0!+#N/A",
             u"=$A$1+A$1+$A1",
             u"=$1:$3",
             u"=$A:C",
             u"=Sheet2!A1",
             u"=SUM(Sheet1:Sheet2!A1:B2)",
             u"='My Sheet'!$B$2",
             u"=Sheet2!#REF!",
             u"=[Book2.xlsx]Sheet1!A1",
             u"='C:\\data\\[Book3.xlsx]Sheet 1'!A1",
             u"=MyName*2",
             u"=Sheet2!Local",
             u"=_xlnm.Print_Area",
             u"=MyFunc(1,2)",
             u"=0.1+1E+20+0.00001+1000000+1.5E-20",
             u"=1+\n2",
         }) {
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(RoundTrip(&book, text), text);
    }
    // Whitespace before "," is not kept, and blanks are only kept after the
    // last line break.
    EXPECT_EQ(RoundTrip(&book, u"=SUM( A1 ,B1 )"), u"=SUM( A1,B1 )");
    // Both kinds of line break are held as the same token, so a carriage return does not come
    // back.
    EXPECT_EQ(RoundTrip(&book, u"=1+\r\n2"), u"=1+\n2");
    EXPECT_EQ(RoundTrip(&book, u"=1+ \n 2"), u"=1+\n 2");
    // Tokens do not hold the typed case. Functions and cells are written in upper case, and a
    // sheet name comes back as the workbook spells it.
    EXPECT_EQ(RoundTrip(&book, u"=sum(a1)"), u"=SUM(A1)");
    EXPECT_EQ(RoundTrip(&book, u"=sheet2!a1"), u"=Sheet2!A1");
}

TEST(FormulaTextWriter, FileOutput) {
    TBookWithNames book;
    // The last argument asks for the file form.
    auto written = [&](const char16_t* text) { return WriteText(*ParseText(&book, text), &book, true); };
    // CONCAT is a newer function that xlsx files store with a prefix; IFERROR is stored under its
    // plain name. For display, on the next line, the prefix is left out.
    EXPECT_EQ(written(u"=CONCAT(A1,\"x\")+IFERROR(1,2)"), u"_xlfn.CONCAT(A1,\"x\")+IFERROR(1,2)");
    EXPECT_EQ(RoundTrip(&book, u"=CONCAT(A1)"), u"=CONCAT(A1)");
    EXPECT_EQ(written(u"=[Book2.xlsx]Sheet1!A1"), u"[1]Sheet1!A1");
    // The folder and file name are replaced by the number, but the quotes stay because the sheet
    // name contains a blank.
    EXPECT_EQ(written(u"='C:\\data\\[Book3.xlsx]Sheet 1'!A1"), u"'[2]Sheet 1'!A1");
    EXPECT_EQ(written(u"=_xlnm.Print_Area"), u"_xlnm.Print_Area");
    // Files give future functions with their prefix and other books by number.
    auto loaded = ParseText(&book, u"=_xlfn.CONCAT([1]Sheet1!A1)", 0, 0, true);
    // The prefix and the book number were resolved while parsing, so one token list gives both the
    // display form and the file form.
    EXPECT_EQ(WriteText(*loaded, &book), u"=CONCAT([Book2.xlsx]Sheet1!A1)");
    EXPECT_EQ(WriteText(*loaded, &book, true), u"_xlfn.CONCAT([1]Sheet1!A1)");
}

TEST(FormulaTextWriter, ReferencesOutsideTheSheetAndPlaceholders) {
    TFormulaBook book;
    // Built by hand: a cell one row below the last one, and a cell whose sheet index 0xFFFF leads
    // to no sheet. Both have to come out as a bare #REF!, the second without any sheet name in
    // front.
    TParsedTokenList outside(Tokens(Owned<TRefToken>(0x24, MaxRowIndex() + 1, 0, false, false),
                                    Owned<TRef3dToken>(0x3A, 0xFFFF, 0, 0, true, true),
                                    TParsedTokenListBuilder::GetOperatorToken(0x03)));
    EXPECT_EQ(WriteText(outside, &book), u"=#REF!+#REF!");
    // Without the workbook, names and sheets are placeholders.
    auto names = ParseText(&book, u"=Sheet2!A1");
    EXPECT_EQ(WriteText(*names, nullptr), u"= <Ref> ");
    // An empty list gives empty text, without even the equals sign.
    EXPECT_EQ(WriteText(TParsedTokenList(), &book), u"");
    // A token id without text raises FormulaTokenUnsupported.
    TParsedTokenList odd(Tokens(Owned<TUnsupportedToken>(0, 0x18)));
    try {
        WriteText(odd, &book);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::FormulaTokenUnsupported);
        EXPECT_EQ(e.Message(), u"Error reading formula, Token Id: 0x18 is not supported");
    }
    // String constants over the given limit.
    auto text = ParseText(&book, u"=\"abc\"");
    EXPECT_EQ(CoreErrorOf([&] {
                  // The limit passed here is 2, and the constant "abc" has three characters.
                  TFormulaConvertInternalToText::AsString(*text, 0, 0, nullptr, &book, 2, false, false, false, false,
                                                          0);
              }),
              TEngineError::FormulaStringTooLong);
}

TEST(FormulaTextWriter, ArrayFormulasDataTablesAndR1C1) {
    TFormulaBook book;
    TCellListStub cells(&book);
    cells.ArrayFormulas[{0, 1}] = ParseText(&book, u"{=SUM(A1:A3*2)}");
    // A member cell stores only the position of the cell that holds the array formula, here row 0
    // and column 1. The writer finds the formula through the cell list, so the member at row 2
    // gives the full text.
    TParsedTokenList member(Tokens(Owned<TExp_Token>(0, 1)));
    EXPECT_EQ(TFormulaConvertInternalToText::AsStringForCellList(member, 2, 1, &cells, 0), u"{=SUM(A1:A3*2)}");
    // In the file form the braces are left out as well as the equals sign.
    EXPECT_EQ(TFormulaConvertInternalToText::AsStringWithGlobals(member, 2, 1, &cells, &book, -1, true, 0),
              u"SUM(A1:A3*2)");
    // Without a cell list the position cannot be followed, so a placeholder is written.
    EXPECT_EQ(TFormulaConvertInternalToText::AsStringForCellList(member, 2, 1, nullptr, 0), u"= <Ref> ");

    // The first flag puts a single input cell in the first place of TABLE, otherwise it goes in
    // the second; the next flag says that there are two inputs. The numbers are row and column
    // pairs counted from 0, so 0, 1 is B1 and the pair 1, 2 in the last entry is C2.
    cells.DataTables[{4, 4}] = TDataTableInfo{true, false, 0, 0, 0, 0};
    cells.DataTables[{5, 5}] = TDataTableInfo{false, false, 0, 1, 0, 0};
    cells.DataTables[{6, 6}] = TDataTableInfo{false, true, 0, 0, 1, 2};
    // The same number serves as row and column of the table's cell and has to match a key set
    // above. Style 0 writes A1 references and 1 writes R1C1.
    auto table = [&](std::int32_t at, std::int32_t style) {
        TParsedTokenList t(Tokens(Owned<TTableToken>(at, at)));
        return TFormulaConvertInternalToText::AsStringForCellList(t, at, at, &cells, style);
    };
    EXPECT_EQ(table(4, 0), u"{=TABLE(A1,)}");
    EXPECT_EQ(table(5, 0), u"{=TABLE(,B1)}");
    EXPECT_EQ(table(6, 0), u"{=TABLE(A1,C2)}");
    EXPECT_EQ(table(6, 1), u"{=TABLE(R1C1,R2C3)}");

    // R1C1 is measured from the cell, B2 here; it needs the cell list.
    const struct {
        const char16_t* A1;
        const char16_t* R1C1;
    } cases[] = {
        {u"=A1", u"=R[-1]C[-1]"}, {u"=$A$1", u"=R1C1"},   {u"=B2:C3", u"=RC:R[1]C[1]"},     {u"=2:2", u"=R"},
        {u"=$1:$3", u"=R1:R3"},   {u"=A:B", u"=C[-1]:C"}, {u"=Sheet2!B$3", u"=Sheet2!R3C"},
    };
    // From B2, "=Sheet2!B$3" becomes R3C: the absolute row is written as it is, and a column with
    // offset 0 has no number. Likewise "=2:2" is the cell's own row and shrinks to R.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.A1));
        auto tokens = ParseText(&book, c.A1);
        EXPECT_EQ(TFormulaConvertInternalToText::AsStringForCellList(*tokens, 1, 1, &cells, 1), c.R1C1);
        // Read back in R1C1 from the same cell, the tokens write the A1 text again.
        book.ReferenceStyle = 1;
        auto back = ParseText(&book, c.R1C1, 1, 1);
        // Has to go back to A1 before the next case, whose first text is parsed in A1 style.
        book.ReferenceStyle = 0;
        EXPECT_EQ(WriteText(*back, &book), c.A1);
    }
    // Files are always A1.
    auto tokens = ParseText(&book, u"=A1");
    // Style 1 is passed, but the file form takes precedence over it.
    EXPECT_EQ(TFormulaConvertInternalToText::AsStringWithGlobals(*tokens, 1, 1, &cells, &book, -1, true, 1), u"A1");
}

TEST(FormulaTextWriter, NamesAndFunctionsTheWorkbookDoesNotKnow) {
    TBookWithNames book;
    // Both parts are unknown; the error is for the name, which is met first.
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&book, u"=NewName+FOO(1)"); }), TEngineError::FormulaUnexpectedIdentifier);
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&book, u"=FOO(1)"); }), TEngineError::FunctionNotFound);
    book.AddsUnknownNames = true;
    auto tokens = ParseText(&book, u"=NewName+FOO(1)");
    // Parsing itself added the names, in the order they appear in the formula, after the three the
    // book starts with.
    EXPECT_EQ(book.Names.at(3).Name, u"NewName");
    EXPECT_EQ(book.Names.at(4).Name, u"FOO");
    // The call is function 255 with the name as its first argument.
    const auto* call = dynamic_cast<const TBaseFunctionToken*>(tokens->GetToken(3));
    ASSERT_NE(call, nullptr);
    // The tokens are NewName, FOO, 1, the call and then "+", which puts the call at index 3. Its
    // two arguments are the name FOO and the 1, and the writer turns them back into FOO(1).
    EXPECT_EQ(call->GetFuncData().Id, 255);
    EXPECT_EQ(call->ArgCount(), 2);
    EXPECT_EQ(WriteText(*tokens, &book), u"=NewName+FOO(1)");
    // While loading, a function nobody registered is an add-in function, called
    // through an external name of a book without file.
    TBookWithNames loading;
    // This book does not add unknown names, so it is the loading flag that lets the function
    // through.
    auto addIn = ParseText(&loading, u"=ADDINFN(1)", 0, 0, true);
    EXPECT_EQ(addIn->GetToken(0)->GetBaseId(), 0x39);
    EXPECT_EQ(WriteText(*addIn, &loading), u"=ADDINFN(1)");
    EXPECT_EQ(WriteText(*addIn, &loading, true), u"ADDINFN(1)");
    // Only a text that can be a name becomes a function nobody registered.
    EXPECT_EQ(CoreErrorOf([&] { ParseText(&loading, u"=2(1)", 0, 0, true); }), TEngineError::FunctionNotFound);
    // A name in a sheet that the workbook cannot resolve.
    try {
        ParseText(&book, u"=Book2.xlsx!MyName");
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::SheetDoesNotExist);
    }
    // Resolves because the book lists Rate among the external names of Book2.xlsx.
    auto external = ParseText(&book, u"=[Book2.xlsx]Sheet1!Rate");
    EXPECT_EQ(external->GetToken(0)->GetBaseId(), 0x39);
}

TEST(FormulaTextWriter, NamesAsExternNames) {
    TBookWithNames book;
    auto converter = TFormulaConvertTextToInternal::CreateFull(&book, u"=MyName", true, 0, 1, false, false, u"", false);
    // Must be set before Parse, which creates the tokens.
    converter->SetNamesAsExternNames();
    converter->Parse();
    auto tokens = converter->ExtractTokens();
    const TNameXToken* name = AsNameXToken(tokens->GetToken(0));
    ASSERT_NE(name, nullptr);
    // Name indexes in tokens count from 1, and MyName is the first name in the book.
    EXPECT_EQ(name->NameIndex(), 1);
    // The entry names no sheet, so the text written below has no sheet prefix.
    EXPECT_TRUE(book.ExternSheets.at(name->GetExternSheet()).First.empty());
    EXPECT_EQ(WriteText(*tokens, &book), u"=MyName");

    auto fixed =
        TFormulaConvertTextToInternal::CreateFull(&book, u"=A1+B2:C3", true, 1, 0, false, true, u"Sheet2", true);
    fixed->Parse();
    EXPECT_EQ(WriteText(*fixed->ExtractTokens(), &book), u"=Sheet2!$A$1+Sheet2!$B$2:$C$3");
}

TEST(FormulaTextWriter, NamedRangeFormulas) {
    TBookWithNames book;
    // A name may cover several areas joined by a comma without parentheses around them.
    const auto name = TXlsNamedRange::CreateFormula(u"x", 0, 0, u"=Sheet2!$A$1:$B$3,Sheet1!$C$4");
    auto tokens = name.GetParsedFormula(book, 1);
    EXPECT_EQ(WriteText(*tokens, &book), u"=Sheet2!$A$1:$B$3,Sheet1!$C$4");
    // Ranges count from 1 and come back last area first: C4 as 4, 3, 4, 3 and then A1:B3.
    EXPECT_EQ(name.GetRanges(book),
              (std::vector<TXlsCellRange>{TXlsCellRange::Create(4, 3, 4, 3), TXlsCellRange::Create(1, 1, 3, 2)}));
    EXPECT_EQ(CoreErrorOf([&] { TXlsNamedRange::CreateFormula(u"x", 0, 0, u"=1+").GetParsedFormula(book, 1); }),
              TEngineError::FormulaUnexpectedEnd);
}

// Builds a call for the functions in the table from the declared classes of their parameters, then
// checks that it parses and writes back unchanged. The calls are never calculated, so arguments
// need not make sense, only fit the class.
TEST(FormulaTextWriter, EveryFunctionOfTheTableRoundTrips) {
    TBookWithNames book;
    std::int32_t checked = 0;
    for (const TWorksheetFunctionDef& def : WorksheetFunctionDefs) {
        if (def.Id == 255) continue; // calls through a name, tested on their own
        const TCellFunctionData* function = FindFunctionByName(def.Name);
        ASSERT_NE(function, nullptr);
        // A sample argument of each parameter's class.
        auto call = [&](std::int32_t count) {
            std::u16string text = u"=" + function->Name + u"(";
            for (std::int32_t i = 0; i < count; ++i) {
                if (i > 0) text += u',';
                switch (function->GetParamType(i)) {
                case TFmReturnType::Reference:
                    // Reference parameters alternate between a cell and an area on another sheet,
                    // so a call with two of them covers both forms.
                    text += i % 2 ? u"Sheet2!$A$1:B3" : u"A1";
                    break;
                case TFmReturnType::Array:
                    text += u"{1,2;3,4}";
                    break;
                default:
                    // Other parameters take a number, a text and a logical value in turn, so three
                    // of them give 1,"x",TRUE.
                    text += i % 3 == 0 ? u"1" : i % 3 == 1 ? u"\"x\"" : u"TRUE";
                }
            }
            return text + u")";
        };
        // Tries the smallest number of arguments and one more, but not beyond the maximum. A
        // function with a fixed count, such as ROUND with 2 and 2, is checked twice with the same
        // text.
        for (std::int32_t count : {function->MinArgCount, std::min(function->MinArgCount + 1, function->MaxArgCount)}) {
            const std::u16string text = call(count);
            SCOPED_TRACE(Narrow(text));
            EXPECT_EQ(RoundTrip(&book, text), text);
            ++checked;
        }
    }
    // Keeps the test from passing on a table that is empty or mostly skipped.
    EXPECT_GT(checked, 300);
}

TEST(FormulaTextWriter, NamesThatBeginLikeReferencesAndExactNumbers) {
    bool builtIn = false;
    // These begin like R1C1 or A1 references but go on with letters that no reference allows, so
    // they remain usable as names.
    for (const char16_t* name : {u"Rate", u"Count", u"Customers", u"RC1x", u"C3PO"})
        EXPECT_TRUE(TXlsNamedRange::IsValidName(name, builtIn)) << Narrow(name);
    // A bare R or C and the word true count too, in either case, and C16384 is the last column of
    // a sheet.
    for (const char16_t* ref : {u"R", u"c", u"RC", u"R1C1", u"R[-1]C[2]", u"r5", u"C16384", u"B3", u"true"})
        EXPECT_TRUE(LooksLikeCellReference(ref)) << Narrow(ref);
    // One row past the last, so it refers to no cell.
    EXPECT_FALSE(LooksLikeCellReference(u"R1048577"));

    TBookWithNames book;
    book.AddsUnknownNames = true;
    EXPECT_EQ(RoundTrip(&book, u"=Rate*Count"), u"=Rate*Count");
    // The table's name starts with C, like a column in R1C1 style, and must still be read as a
    // table.
    book.Tables[0]->Name = u"Customers";
    EXPECT_EQ(RoundTrip(&book, u"=Customers[Col2]"), u"=Customers[Col2]");

    // A constant keeps every bit of its value through text.
    auto tokens = ParseText(&book, u"=0.1234567890123456789+1/3");
    // The typed number has more digits than a double can hold. Seventeen significant digits are
    // enough to name the same double again, which the next check proves by parsing the written
    // text.
    EXPECT_EQ(WriteText(*tokens, &book), u"=0.12345678901234568+1/3");
    EXPECT_EQ(static_cast<TDataToken*>(ParseText(&book, WriteText(*tokens, &book))->GetToken(0))->Value().Number(),
              0.1234567890123456789);
}
