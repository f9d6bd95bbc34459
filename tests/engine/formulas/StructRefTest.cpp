/*
 * Checks how table references such as Table1[Col1] are read from formula text, kept as a token and
 * written back. Most tests parse against a stub workbook whose first table is Table1, then look at
 * the token's arguments or compare the text written from it. Since the token looks its columns up
 * again when it writes, tests change the table between parsing and writing to see what the token
 * holds. One test reads a formula before its tables are known and resolves the waiting references
 * in a second step.
 */
#include <gtest/gtest.h>

#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Copies each UTF-16 unit into one char, which is right for ASCII only. The case texts it labels
// are all ASCII.
std::string StructRefNarrow(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

// Looks at the first token alone, so the formula passed in must begin with the table reference, as
// "=[@Col2]*2" does. The result refers into the token list, which has to outlive it.
const TStructRefToken& OnlyStructRef(const TParsedTokenList& tokens) {
    const TStructRefToken* token = AsStructRefToken(tokens.GetToken(0));
    EXPECT_NE(token, nullptr);
    return *token;
}

} // namespace

TEST(StructRef, ParsesAndWritesBack) {
    TFormulaBook book;
    auto headers = ParseText(&book, u"=Table1[[#Headers],[Col 1]:[Col3]]");
    const TStructRefArgs& args = OnlyStructRef(*headers).Args();
    EXPECT_EQ(args.Flags, TStructRefFlags::Headers);
    // "Col 1" with a space is column 1. "Col1" without one is another column, number 4.
    EXPECT_EQ(args.FirstColumn, 1);
    EXPECT_EQ(args.LastColumn, 3);
    EXPECT_EQ(args.FirstColumnName, u"Col 1");
    EXPECT_EQ(args.LastColumnName, u"Col3");
    EXPECT_EQ(WriteText(*headers, &book), u"=Table1[[#Headers],[Col 1]:[Col3]]");

    // Shown keeps the leading "=", File has none. For example "=Table1[@Col1]" gives
    // "=Table1[@[Col1]]" in the short form and "Table1[[#This Row],[Col1]]" in the long one.
    // Spaces typed inside the brackets survive in both, except when there is nothing else between
    // them.
    const struct {
        const char16_t* Text;
        const char16_t* Shown; // the short form
        const char16_t* File;  // the long form
    } cases[] = {
        {u"=Table1[Col1]", u"=Table1[Col1]", u"Table1[Col1]"},
        {u"=Table1[@[Col1]]", u"=Table1[@[Col1]]", u"Table1[[#This Row],[Col1]]"},
        {u"=Table1[[#This Row],[Col1]]", u"=Table1[@[Col1]]", u"Table1[[#This Row],[Col1]]"},
        {u"=Table1[@Col1]", u"=Table1[@[Col1]]", u"Table1[[#This Row],[Col1]]"},
        {u"=Table1[[#THIS ROW],[Col1]]", u"=Table1[@[Col1]]", u"Table1[[#This Row],[Col1]]"},
        {u"=Table1[ [#Headers], [Col2] ]", u"=Table1[ [#Headers], [Col2] ]", u"Table1[ [#Headers], [Col2] ]"},
        {u"=Table1[ Col2 ]", u"=Table1[ Col2 ]", u"Table1[ Col2 ]"},
        {u"=Table1[]", u"=Table1[]", u"Table1[]"},
        {u"=Table1[ ]", u"=Table1[]", u"Table1[]"},
        {u"=Table1[#All]", u"=Table1[#All]", u"Table1[#All]"},
        {u"=Table1[[#Data],[#Totals]]", u"=Table1[[#Data],[#Totals]]", u"Table1[[#Data],[#Totals]]"},
        {u"=SUM(Table1[Col2])+1", u"=SUM(Table1[Col2])+1", u"SUM(Table1[Col2])+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StructRefNarrow(c.Text));
        auto tokens = ParseText(&book, c.Text);
        EXPECT_EQ(WriteText(*tokens, &book), c.Shown);
        EXPECT_EQ(WriteText(*tokens, &book, true), c.File);
    }
    EXPECT_EQ(OnlyStructRef(*ParseText(&book, u"=Table1[]")).Args().Flags, 0);
    // Copied, not bound by reference: the parsed list is a temporary that ends with this
    // statement.
    const TStructRefArgs spaced = OnlyStructRef(*ParseText(&book, u"=Table1[ [#Headers], [Col2] ]")).Args();
    EXPECT_TRUE(spaced.SpaceAfterComma && spaced.SpaceInside);
    // The spaces are no part of the name, although the text is written back with them.
    EXPECT_EQ(OnlyStructRef(*ParseText(&book, u"=Table1[ Col2 ]")).Args().FirstColumnName, u"Col2");

    // Columns are kept by id: a renamed column writes its new name.
    auto col1 = ParseText(&book, u"=Table1[Col1]");
    // Index 3 is Col1, the last of the table's four columns, so the pop_back further down removes
    // this same one.
    book.Tables[0]->Columns[3].Name = u"Amount";
    EXPECT_EQ(WriteText(*col1, &book), u"=Table1[Amount]");
    // A column that is gone makes the reference #REF!.
    book.Tables[0]->Columns.pop_back();
    EXPECT_EQ(WriteText(*col1, &book), u"=#REF!");
}

// An apostrophe makes the next character part of the name: a'[b'] is read as the four characters
// a[b], and writing puts the apostrophes back.
TEST(StructRef, NamesThatNeedEscapes) {
    TFormulaBook book;
    book.Tables[0]->Columns.push_back({u"a[b]", 9});
    book.Tables[0]->Columns.push_back({u"#x@", 10});
    auto tokens = ParseText(&book, u"=Table1[a'[b']]");
    EXPECT_EQ(OnlyStructRef(*tokens).Args().FirstColumnName, u"a[b]");
    EXPECT_EQ(WriteText(*tokens, &book), u"=Table1[a'[b']]");
    auto odd = ParseText(&book, u"=Table1[[#Totals],['#x'@]]");
    EXPECT_EQ(WriteText(*odd, &book), u"=Table1[[#Totals],['#x'@]]");
    // The long form leaves "@" bare but still escapes "#".
    EXPECT_EQ(WriteText(*odd, &book, true), u"Table1[[#Totals],['#x@]]");
}

TEST(StructRef, Errors) {
    TFormulaBook book;
    // A null Message means that only the error code is compared. Positions count from 0: in
    // "Table1[[Col1][Col2]]", written without its "=", the second inner "[" is at 13. The missing
    // table's message quotes the formula with its "=", so there Nope starts at 1.
    const struct {
        const char16_t* Text;
        TEngineError Error;
        const char16_t* Message;
    } cases[] = {
        {u"=Table1[[Col1][Col2]]", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \"[\" at pos 13 on formula: \"Table1[[Col1][Col2]]\""},
        {u"=Table1[[Col1],,[Col2]]", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \",\" at pos 14 on formula: \"Table1[[Col1],,[Col2]]\""},
        {u"=Table1[[Col1]:[Col2]:[Col3]]", TEngineError::FormulaUnexpectedChar, nullptr},
        {u"=Table1[[Col1]x]", TEngineError::FormulaUnexpectedChar, nullptr},
        // One column or one range: two columns side by side are no reference.
        {u"=Table1[[Col1],[Col2]]", TEngineError::FormulaUnexpectedChar,
         u"Unexpected character \"[\" at pos 14 on formula: \"Table1[[Col1],[Col2]]\""},
        {u"=Table1[[Col1]", TEngineError::FormulaMissingBracket,
         u"Missing closing square bracket on formula: \"Table1[[Col1]\""},
        {u"=Table1[Col1", TEngineError::FormulaUnexpectedChar, nullptr},
        {u"=Table1[Col1'", TEngineError::FormulaUnexpectedEnd, nullptr},
        {u"=Table1[Nope]", TEngineError::FormulaColumnMissing,
         u"The column \"Nope\" in formula \"Table1[Nope]\" doesn't exist."},
        {u"=Table1[[#This  Row]]", TEngineError::FormulaColumnMissing, nullptr},
        {u"=Table1[@]", TEngineError::FormulaUnexpectedChar, nullptr},
        {u"=Table1[@']", TEngineError::FormulaUnexpectedChar, nullptr},
        {u"=Table1[a']", TEngineError::FormulaUnexpectedChar, nullptr},
        {u"=Nope[Col1]", TEngineError::FormulaTableMissing,
         u"Table \"Nope\" doesn't exist at pos 1 on formula: \"=Nope[Col1]\""},
        {u"=[Col1]", TEngineError::FormulaUnterminatedString, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StructRefNarrow(c.Text));
        try {
            ParseText(&book, c.Text);
            // Reached only when parsing succeeds. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
            if (c.Message) EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

TEST(StructRef, InsideTheTableAndWhileLoading) {
    TFormulaBook book;
    // In a cell of the table (C3) the table name may be left out.
    auto inside = ParseText(&book, u"=[@Col2]*2", 2, 2);
    EXPECT_EQ(OnlyStructRef(*inside).TableName(), u"Table1");
    // The name left out on input is written out, so the text also holds outside the table.
    EXPECT_EQ(WriteText(*inside, &book), u"=Table1[@[Col2]]*2");

    // Loading reads formulas before the tables: the references wait in the list.
    TFormulaWorkbookStub empty;
    empty.Sheets = {u"Sheet1"};
    TPendingStructRefList pending;
    auto converter = TFormulaConvertTextToInternal::CreateRelative(&empty, u"=Later[Col2]+[@Col1]", true, 1, false);
    // Row and column count from 0, so this is C3. [@Col1] names no table, which leaves the cell to
    // tell which one is meant.
    converter->SetStartCell(2, 2);
    // Has to come before Parse, which fills the list.
    converter->SetLoading(&pending);
    converter->Parse();
    auto tokens = converter->ExtractTokens();
    ASSERT_EQ(pending.Count(), 2);
    EXPECT_EQ(pending.GetItem(0).FInnerText, u"Col2");
    EXPECT_EQ(pending.GetItem(1).FToken->TableName(), u"");
    // The two records have indexes 0 and 1, so an index equal to Count is already out of range.
    EXPECT_ENGINE_ERROR(pending.GetItem(2), TEngineError::IndexOutOfBounds);

    book.Tables[0]->Name = u"Later";
    // The records point at the tokens held in the extracted list, so resolving them changes that
    // formula in place. The list must still be alive here.
    for (std::int32_t i = 0; i < pending.Count(); ++i)
        pending.GetItem(i).FToken->ResolvePending(&book, pending.GetItem(i));
    EXPECT_EQ(WriteText(*tokens, &book), u"=Later[Col2]+Later[@[Col1]]");
    EXPECT_EQ(OnlyStructRef(*tokens).Args().FirstColumn, 2);

    // A formula that fails leaves no waiting record behind.
    auto failing = TFormulaConvertTextToInternal::Create(&empty, u"=T[Col2]+(", true, 1);
    failing->SetLoading(&pending);
    EXPECT_EQ(CoreErrorOf([&] { failing->Parse(); }), TEngineError::FormulaUnexpectedEnd);
    // T[Col2] was read before the open parenthesis failed. Its record is withdrawn, while the two
    // from the earlier formula stay.
    EXPECT_EQ(pending.Count(), 2);
}

TEST(StructRef, TokenRules) {
    TFormulaBook book;
    auto a = ParseText(&book, u"=Table1[Col1]");
    auto b = ParseText(&book, u"=table1[Col1]");
    auto c = ParseText(&book, u"=Table1[Col2]");
    // Table names compare without regard to case; the column still has to match.
    EXPECT_TRUE(a->GetToken(0)->SameToken(b->GetToken(0)));
    EXPECT_FALSE(a->GetToken(0)->SameToken(c->GetToken(0)));
    EXPECT_TRUE(a->GetToken(0)->SameToken(a->GetToken(0)->Clone().get()));
    EXPECT_EQ(a->GetToken(0)->GetId(), 0x1C);
    EXPECT_EQ(a->GetToken(0)->GetBaseId(), -1);
    EXPECT_EQ(a->GetToken(0)->GetStoredId(), -1);

    // The old name is matched without regard to case too, and the new one is taken as spelled.
    a->RenameTable(u"TABLE1", u"Sales");
    EXPECT_EQ(OnlyStructRef(*a).TableName(), u"Sales");

    // Columns looked up again by name when the table is at hand.
    TStructRefArgs args;
    args.FirstColumnName = u"Col3";
    args.LastColumnName = u"Col1";
    auto made = TStructRefToken::CreateFromArgs(&book, args, u"Table1", -1);
    // Only names were given; the numbers come from the table. Col3 is 3 and Col1 is 4, so the
    // range runs forwards despite its names.
    EXPECT_EQ(made->Args().FirstColumn, 3);
    EXPECT_EQ(made->Args().LastColumn, 4);
    EXPECT_EQ(made->GetText(false, &book), u"Table1[[Col3]:[Col1]]");
    // With no workbook there is nothing to look up, and the text is built from the names in the
    // arguments.
    auto loose = TStructRefToken::CreateFromArgs(nullptr, args, u"Table1", -1);
    EXPECT_EQ(loose->GetText(false, nullptr), u"Table1[[Col3]:[Col1]]");
}
