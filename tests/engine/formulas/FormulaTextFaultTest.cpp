// Texts that are no formulas: the parse that asks gets the error back without anything raised, and the
// parse that raises raises that same error with the text the engine has always given for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TableDefinition.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// A text that is no formula, with the error code and message expected for it.
struct TBadFormula {
    std::u16string Text;
    TEngineError Error;
    std::u16string Message; // empty: long arguments are shortened, the raise is compared with the answer
};

// Shortens a text to its first 60 characters for failure output, since some cases are hundreds or
// thousands of characters long. Characters are narrowed one by one, which suits the plain ASCII
// texts used here.
std::string FaultTextShown(const std::u16string& text) {
    return std::string(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 60));
}

// Sheet1 and Sheet2, and a table Stock (Name, Qty) on Sheet1!A1:B3.
class FormulaTextFaults : public ::testing::Test {
protected:
    // Cells and the table range count from 1 here. Row 3 stays empty, so the table has its header,
    // one filled row and one blank row.
    void SetUp() override {
        LoadSheets(file, 2);
        file.SetCellValue(1, 1, TCellValue(u"Name"), 0);
        file.SetCellValue(1, 2, TCellValue(u"Qty"), 0);
        file.SetCellValue(2, 1, TCellValue(u"a"), 0);
        file.SetCellValue(2, 2, TCellValue(1.0), 0);
        TTableDefinition stock;
        stock.Name = u"Stock";
        stock.Range = TXlsCellRange::Create(1, 1, 3, 2);
        stock.HasHeaderRow = true;
        file.AddTable(stock);
        // With unknown names allowed, a text such as "=NoSuchName" would have its name added
        // instead of giving the error that the cases expect.
        file.SetAllowUnknownNamesInFormulas(false);
    }

    IFormulaWorkbook* Book() { return TXlsFileInside::CellWorkbook(file).GetFormulaWorkbook(); }

    // As a text typed into Sheet1!J10.
    static std::unique_ptr<TFormulaConvertTextToInternal> Parser(IFormulaWorkbook* book, const std::u16string& text) {
        auto parser = TFormulaConvertTextToInternal::Create(book, text, true, 1);
        // The start cell counts from 0, so 9, 9 is J10, which lies outside the table on A1:B3.
        parser->SetStartCell(9, 9);
        return parser;
    }

    // Runs one text through both ways of parsing, each with a parser of its own so that nothing
    // left by the first attempt can affect the second. The raised message is compared with the one
    // TryParse returned, so cases without an expected Message still prove that the two agree. The
    // ASSERT leaves only this helper, and the caller goes on with its next case.
    static void Expect(IFormulaWorkbook* book, const TBadFormula& c) {
        SCOPED_TRACE(FaultTextShown(c.Text));
        auto asking = Parser(book, c.Text);
        const std::optional<TParseFault> fault = asking->TryParse();
        // Has to stop here on failure, because the lines below read the fault.
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->Error, c.Error);
        if (!c.Message.empty()) EXPECT_EQ(fault->Message(), c.Message);
        // After a fault there is no token list at all, not one holding the tokens read so far.
        EXPECT_EQ(asking->ExtractTokens(), nullptr);
        auto raising = Parser(book, c.Text);
        ExpectEngineError([&] { raising->Parse(); }, c.Error, fault->Message());
    }

    TXlsFile file;
};

// Goes through errors found in the text alone, then errors that depend on the sheets, names and
// tables of the workbook. The messages show what the parser had read: an unknown name or sheet
// appears in upper case, as NOSUCHNAME or NOWHERE, while table and column names keep the case they
// were typed in.
TEST_F(FormulaTextFaults, EachErrorComesBackAsTheRaiseWouldGiveIt) {
    // One character over 255, the longest string constant Excel accepts in a formula.
    const std::u16string longString = u"=\"" + std::u16string(256, u'x') + u"\"";
    // Only 602 characters long, so it is the 300 levels of nesting that make this text fail.
    const std::u16string deep = u"=" + std::u16string(300, u'(') + u"1" + std::u16string(300, u')');
    // The book and sheet part is well formed; it is the name of 300 letters that cannot be stored.
    const std::u16string longName = u"=[Book2.xlsx]Sheet1!" + std::u16string(300, u'a');
    const TBadFormula cases[] = {
        // the text itself
        {u"A1+1", TEngineError::FormulaMustStartWithEquals, u"Formula must start with \"=\" or \"{=\": \"A1+1\"'"},
        {u"=A1 ", TEngineError::FormulaUnexpectedChar, u"Unexpected character \" \" at pos 3 on formula: \"=A1 \""},
        {u"=SUM(1;2)", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \";\" at pos 6 on formula: \"=SUM(1;2)\""},
        {u"=1)", TEngineError::FormulaUnexpectedChar, u"Unexpected character \")\" at pos 2 on formula: \"=1)\""},
        // A control character shows escaped in the message.
        {u"=\x01", TEngineError::FormulaUnexpectedChar, u"Unexpected character \"=\" at pos 1 on formula: \"=\\x01\""},
        {u"=1+", TEngineError::FormulaUnexpectedEnd, u"Unexpected end of formula: \"=1+\""},
        {u"=SUM(1,2", TEngineError::FormulaUnexpectedEnd, u"Unexpected end of formula: \"=SUM(1,2\""},
        {u"=D5:", TEngineError::FormulaUnexpectedEnd, u"Unexpected end of formula: \"=D5:\""},
        {u"{=1", TEngineError::FormulaUnexpectedEnd, u"Unexpected end of formula: \"{=1\""},
        {u"=(1+2", TEngineError::FormulaMissingParenthesis, u"Missing closing parentheses on formula: \"=(1+2\""},
        {u"={1,2", TEngineError::FormulaMissingParenthesis, u"Missing closing parentheses on formula: \"={1,2\""},
        {u"=\"abc", TEngineError::FormulaUnterminatedString, u"Unterminated string on formula: \"=\"abc\""},
        {u"='Sheet1!A1", TEngineError::FormulaUnterminatedString, u"Unterminated string on formula: \"='Sheet1!A1\""},
        {u"=[Qty]", TEngineError::FormulaUnterminatedString, u"Unterminated string on formula: \"=[Qty]\""},
        {u"=NoSuchName", TEngineError::FormulaUnexpectedIdentifier,
         u"Unexpected Identifier: \"NOSUCHNAME\" on formula \"=NoSuchName\""},
        {u"=#FOO", TEngineError::FormulaUnexpectedIdentifier, u"Unexpected Identifier: \"#F\" on formula \"=#FOO\""},
        {u"=$Q", TEngineError::FormulaUnexpectedIdentifier, u"Unexpected Identifier: \"$Q\" on formula \"=$Q\""},
        {u"=1:A", TEngineError::FormulaUnexpectedIdentifier, u"Unexpected Identifier: \"1\" on formula \"=1:A\""},
        {u"=FOO(1)", TEngineError::FunctionNotFound, u"Function not found: \"FOO\" on formula \"=FOO(1)\""},
        {u"=ROUND(1)", TEngineError::FunctionArgumentCount,
         u"Invalid number of parameters to function \"ROUND\": Expected between 2 and 2 parameters and found 1"},
        {u"={1,2;3}", TEngineError::ArrayRowsUneven,
         u"Error on formula \"={1,2;3}\" Arrays must have the same number of columns on each row."},
        {u"={1,abc}", TEngineError::NotAFloat, u"'abc' is not a valid floating point value"},
        {deep, TEngineError::FormulaTooLong, u""},
        {longString, TEngineError::FormulaStringTooLong, u""},
        // what the workbook holds
        {u"=Nowhere!A1", TEngineError::SheetDoesNotExist, u"Sheet does not exist: \"NOWHERE\""},
        {u"=Sheet1:Sheet2!foo", TEngineError::InvalidCell, u"Invalid Cell: \"SHEET1:SHEET2\""},
        {u"=Sheet2!NoName", TEngineError::InvalidCellLinkedFile,
         u"Invalid Cell: \"SHEET2!NoName\". If you are trying to set a named range linked to other file, make sure "
         u"to create a workspace including all the files first."},
        {longName, TEngineError::InvalidString, u"Invalid String. Probably too long."},
        {u"=NoTable[Col1]", TEngineError::FormulaTableMissing,
         u"Table \"NoTable\" doesn't exist at pos 1 on formula: \"=NoTable[Col1]\""},
        {u"=Stock[NoColumn]", TEngineError::FormulaColumnMissing,
         u"The column \"NoColumn\" in formula \"Stock[NoColumn]\" doesn't exist."},
        {u"=Stock[[Name],[Qty]]", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \"[\" at pos 13 on formula: \"Stock[[Name],[Qty]]\""},
        {u"=Stock[@]", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \"@\" at pos 6 on formula: \"Stock[@]\""},
        {u"=Stock[Qty'", TEngineError::FormulaUnexpectedEnd, u"Unexpected end of formula: \"=Stock[Qty'\""},
    };
    // The loop has to come before the switch below is changed, since unknown names must still be
    // refused here.
    for (const TBadFormula& c : cases)
        Expect(Book(), c);

    // Where the workbook adds the names a formula uses, a table's name cannot be one.
    file.SetAllowUnknownNamesInFormulas(true);
    // The new name would collide with the table, so adding it is refused instead of creating it
    // silently.
    Expect(Book(), {u"=Stock", TEngineError::NameIsTableName,
                    u"The name \"Stock\" references an existing table in Excel. Defined names can't have the same "
                    u"name as a table."});
    // Without a workbook no token can be interned.
    Expect(nullptr, {u"=SUM(1)", TEngineError::NoOpenFile, u"There is no open file."});
}

// A text too long for any formula fails at the longest one, however it goes on.
TEST_F(FormulaTextFaults, TheLongestFormulaBoundsEveryStep) {
    // Builds 1+1+1 and so on: 9201 characters here and 9202 with the equals sign, past Excel's
    // limit of 8192.
    std::u16string sum = u"1";
    for (int i = 0; i < 4600; ++i)
        sum += u"+1";
    // The three tails stretch different steps: many short operands and operators, one long run of
    // blanks, and one long string. The string is also over the limit for a constant, yet the
    // length of the whole formula has to be the error reported.
    for (const std::u16string tail :
         {sum, std::u16string(9000, u' ') + u"1", u"\"" + std::u16string(9000, u'x') + u"\""}) {
        const std::u16string text = u"=" + tail;
        auto parser = Parser(Book(), text);
        const std::optional<TParseFault> fault = parser->TryParse();
        ASSERT_TRUE(fault.has_value());
        // On failure the length of the message is shown instead of the message, which may quote a
        // very long formula.
        EXPECT_EQ(fault->Error, TEngineError::FormulaTooLong) << fault->Message().size();
    }
}

// A parse that asks and finds a formula gives the tokens the raising one gives.
TEST_F(FormulaTextFaults, AFormulaParsesAlikeEitherWay) {
    // The texts cover a reference to another sheet inside a call, a table column, an array
    // constant and joined strings. They need Sheet2 and the table Stock from SetUp.
    for (const std::u16string text : {u"=SUM(Sheet2!A1:B3)*2", u"=Stock[Qty]", u"={1,2;3,4}", u"=\"a\"&\"b\""}) {
        auto asking = Parser(Book(), text);
        // No value from TryParse means success, the opposite of a found result.
        ASSERT_FALSE(asking->TryParse().has_value()) << FaultTextShown(text);
        auto raising = Parser(Book(), text);
        raising->Parse();
        const auto a = asking->ExtractTokens();
        const auto b = raising->ExtractTokens();
        ASSERT_TRUE(a && b);
        // The counts must match before the loop, which uses one index for both lists.
        ASSERT_EQ(a->Count(), b->Count());
        // Tokens are compared by content with SameToken, as the two parsers build separate token
        // objects.
        for (std::int32_t i = 0; i < a->Count(); ++i)
            EXPECT_TRUE(a->GetToken(i)->SameToken(b->GetToken(i))) << FaultTextShown(text) << " token " << i;
    }
}

} // namespace
