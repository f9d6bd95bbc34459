/*
 * Builds token lists from formula text, turns them back into text, and prints them as one word per
 * token, so a test can compare plain strings. ParseText and WriteText do the two directions and
 * RoundTrip chains them with the default cell and sheet. The workbook passed in resolves sheets,
 * names and tables, so the same book should serve both directions. TFormulaBook gives a ready one.
 */
#pragma once
// Parsing formula text and writing it back in the formula tests.
#include <memory>
#include <string>

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "tests/support/FormulaWorkbookStub.h"

namespace sorvelin::engine::test {

// Three sheets and a table Table1 on Sheet1 (B2:E10) with the columns "Col 1",
// "Col2", "Col3" and "Col1".
struct TFormulaBook : TFormulaWorkbookStub {
    // Bounds are 0-based and inclusive, so 1, 1, 9, 4 is B2:E10. The column ids run from 1 while
    // positions run from 0, and "Col 1" and "Col1" differ only by the space, so a lookup must keep
    // spaces.
    TFormulaBook() {
        Sheets = {u"Sheet1", u"Sheet2", u"My Sheet"};
        auto table = std::make_unique<TTableStub>();
        table->Name = u"Table1";
        table->Sheet = 1;
        table->Top = 1;
        table->Left = 1;
        table->Bottom = 9;
        table->Right = 4;
        table->Columns = {{u"Col 1", 1}, {u"Col2", 2}, {u"Col3", 3}, {u"Col1", 4}};
        Tables.push_back(std::move(table));
    }
};

inline std::unique_ptr<TParsedTokenList> ParseText(IFormulaWorkbook* book, const std::u16string& text,
                                                   std::int32_t row = 0, std::int32_t col = 0, bool loading = false,
                                                   bool relative = false, std::int32_t sheet = 1) {
    auto converter = TFormulaConvertTextToInternal::CreateRelative(book, text, true, sheet, relative);
    // The start cell and the loading state are set before Parse, and the tokens are taken out only
    // after it.
    converter->SetStartCell(row, col);
    if (loading) converter->SetLoading(nullptr);
    converter->Parse();
    return converter->ExtractTokens();
}

inline std::u16string WriteText(const TParsedTokenList& tokens, IFormulaWorkbook* book, bool fileOutput = false,
                                std::int32_t row = 0, std::int32_t col = 0) {
    return TFormulaConvertInternalToText::AsStringWithGlobals(tokens, row, col, nullptr, book, -1, fileOutput, 0);
}

inline std::u16string RoundTrip(IFormulaWorkbook* book, const std::u16string& text) {
    // The parsed list is a temporary that lives until the end of this statement, long enough for
    // WriteText to read it by reference.
    return WriteText(*ParseText(book, text), book);
}

// The tokens in order, one word each: numbers, "+", "neg", "()", "A1", "SUM/2",
// "ws0:1" (whitespace kind 0, one), "name1", ...
inline std::u16string Describe(const TParsedTokenList& tokens) {
    std::u16string s;
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* t = tokens.GetToken(i);
        std::u16string w;
        const std::int32_t base = t->GetBaseId();
        static const char16_t* ops[] = {u"+",     u"-",     u"*",   u"/", u"^",  u"&",      u"<",
                                        u"<=",    u"=",     u">=",  u">", u"<>", u"isect",  u"union",
                                        u"range", u"uplus", u"neg", u"%", u"()", u"missing"};
        // The table follows the base ids from 0x03 to 0x16 without gaps, so its order must not
        // change: 0x05 gives ops[2], "*". Tokens that no branch knows end as "#" and their id.
        if (base >= 0x03 && base <= 0x16)
            w = ops[base - 0x03];
        else if (auto* f = dynamic_cast<TBaseFunctionToken*>(t))
            w = f->GetFuncData().Name + u"/" + IntToStrInv(f->ArgCount());
        else if (auto* a = dynamic_cast<TAttrSpaceToken*>(t))
            w = u"ws" + IntToStrInv(a->Kind()) + u":" + IntToStrInv(a->Count());
        else if (auto* n = AsNameToken(t))
            w = u"name" + IntToStrInv(n->NameIndex());
        else if (auto* d = AsDataToken(t))
            w = base == 0x17 ? u"\"" + d->Value().AsString() + u"\"" : DoubleToStrInv(d->Value().Number());
        else
            w = u"#" + IntToStrInv(t->GetId());
        // The space goes before each word but the first, so an empty list gives an empty string.
        if (!s.empty()) s += u' ';
        s += w;
    }
    return s;
}

} // namespace sorvelin::engine::test
