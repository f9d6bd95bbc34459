// Formula texts of a workbook written by openpyxl (tests/fixtures/engine/formulas,
// extracted beside it by make_formulas.py): each one, read as the xlsx loader
// reads cell formulas, writes back as the same file text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/FormulaTextHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// The stub workbook that the fixture's formulas resolve against. Names and tables have to exist
// here before a formula using them is parsed. The table's bounds count from 0, so Sales covers
// A20:C24 on the second sheet, Data, and its three columns match Left 0 to Right 2.
struct TOracleBook : TFormulaWorkbookStub {
    TOracleBook() {
        Sheets = {u"Sheet1", u"Data", u"My Sheet"};
        Names = {{u"Rate", 0}, {u"Prices", 0}};
        auto sales = std::make_unique<TTableStub>();
        sales->Name = u"Sales";
        sales->Sheet = 2;
        sales->Top = 19;
        sales->Left = 0;
        sales->Bottom = 23;
        sales->Right = 2;
        sales->Columns = {{u"Item", 1}, {u"Amount", 2}, {u"Note", 3}};
        Tables.push_back(std::move(sales));
    }
};

// Turns backslash-n into a line feed and any other escaped character into itself, so two
// backslashes give one. A lone backslash at the end has nothing to escape and is kept.
std::string OracleUnescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

TEST(FormulaOracle, OpenpyxlFormulasWriteBackUnchanged) {
    std::ifstream in(SORVELIN_FIXTURES "/engine/formulas/formulas.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    TOracleBook book;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string part, where, text;
        std::getline(fields, part, '\t');
        std::getline(fields, where, '\t');
        // Read to the end of the line rather than to a tab, so a tab inside the formula stays part
        // of it.
        std::getline(fields, text);
        const std::u16string formula = ToUtf16(OracleUnescape(text));
        SCOPED_TRACE(where + ": " + text);

        TPendingStructRefList pending;
        // The fixture holds formulas without the leading "=", which the parser requires; the file
        // form written below leaves it out again.
        auto converter = TFormulaConvertTextToInternal::CreateRelative(&book, u"=" + formula, true, 1, false);
        converter->SetLoading(&pending);
        converter->SetOption2();
        std::unique_ptr<TParsedTokenList> tokens;
        try {
            converter->Parse();
            tokens = converter->ExtractTokens();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // References to table columns are only collected while loading. They have to be resolved
        // against the book before the tokens can be written.
        for (std::int32_t i = 0; i < pending.Count(); ++i)
            pending.GetItem(i).FToken->ResolvePending(&book, pending.GetItem(i));
        EXPECT_EQ(WriteText(*tokens, &book, true), formula);
        ++count;
    }
    // Without a lower bound an empty or shortened fixture would pass, since the loop would compare
    // little or nothing.
    EXPECT_GT(count, 90);
}
