/*
 * Checks how a named range turns into parsed tokens. One test starts from sheet, row and column
 * bounds and expects a single absolute 3D token, the other from whitespace text and expects an
 * empty list. A 3D token carries no sheet name, just an index that GetParsedFormula leaves in the
 * workbook stub's ExternSheets, so the tests look the sheet up there after the call.
 */
#include <gtest/gtest.h>

#include "engine/formulas/BaseRefToken.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/FormulaWorkbookStub.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

struct TTwoSheets : TFormulaWorkbookStub {
    TTwoSheets() { Sheets = {u"Sheet1", u"Sheet2"}; }
};

} // namespace

TEST(NamedRangeFormula, BoundsGiveOneAbsolute3dReference) {
    TTwoSheets book;
    // The second argument of GetParsedFormula is the number that counts as first in the bounds.
    // With 1, sheet 2, row 2 and column 3 become Sheet2, row 1 and column 2 in the token, which
    // counts from 0.
    const auto cell = TXlsNamedRange::Create(u"x", 2, 2, 3, 2, 3, 0, u"").GetParsedFormula(book, 1);
    ASSERT_EQ(cell->Count(), 1);
    const TRef3dToken* ref = AsRef3dToken(cell->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetId(), 0x3A);
    EXPECT_EQ(ref->Row(), 1);
    EXPECT_EQ(ref->Col(), 2);
    EXPECT_TRUE(ref->RowAbsolute() && ref->ColAbsolute());
    EXPECT_EQ(book.ExternSheets.at(ref->GetExternSheet()).First, u"Sheet2");

    const auto area = TXlsNamedRange::Create(u"x", 1, 1, 1, 5, 2, 0, u"").GetParsedFormula(book, 1);
    const TArea3dToken* a = AsArea3dToken(area->GetToken(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetId(), 0x3B);
    EXPECT_EQ(a->Row1(), 0);
    EXPECT_EQ(a->Col1(), 0);
    EXPECT_EQ(a->Row2(), 4);
    EXPECT_EQ(a->Col2(), 1);
    EXPECT_EQ(book.ExternSheets.at(a->GetExternSheet()).First, u"Sheet1");

    // 0-based bounds with first index 0.
    const auto zero = TXlsNamedRange::Create(u"x", 1, 0, 0, 0, 0, 0, u"").GetParsedFormula(book, 0);
    EXPECT_EQ(book.ExternSheets.at(zero->GetToken(0)->GetExternSheet()).First, u"Sheet2");
    EXPECT_EQ(AsRef3dToken(zero->GetToken(0))->Row(), 0);

    // GetRanges hands the bounds back as they were given, without the shift to 0-based numbers.
    EXPECT_EQ(TXlsNamedRange::Create(u"x", 1, 2, 3, 6, 4, 0, u"").GetRanges(book),
              std::vector<TXlsCellRange>{TXlsCellRange::Create(2, 3, 6, 4)});
}

TEST(NamedRangeFormula, BlankFormulaTextGivesAnEmptyList) {
    TTwoSheets book;
    const auto name = TXlsNamedRange::CreateFormula(u"x", 0, 0, u"  \t ");
    EXPECT_TRUE(name.GetParsedFormula(book, 1)->IsEmpty());
    EXPECT_TRUE(name.GetRanges(book).empty());
    EXPECT_EQ(NewTokenArray(3).size(), 3u);
    EXPECT_EQ(NewTokenArray(3)[2], nullptr);
}
