// Defined names through the workbook object.
#include <gtest/gtest.h>

#include "engine/api/XlsFileInside.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/model/References.h"
#include "engine/model/Workbook.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadModelSheets;

namespace {

class XlsFileNames : public ::testing::Test {
protected:
    void SetUp() override { LoadModelSheets(file, 2); }
    std::int32_t NameCount() { return sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Names().GetCount(); }
    TXlsFile file;
};

TEST_F(XlsFileNames, SameNameAndScopeIsReplacedOtherScopesCoexist) {
    const std::int32_t first = file.SetNamedRange(TXlsNamedRange::Create(u"Sales", 1, 1, 1, 4, 2, 0, u""));
    const std::int32_t again = file.SetNamedRange(TXlsNamedRange::Create(u"SALES", 1, 2, 2, 5, 3, 0, u""));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(NameCount(), 1);

    const std::int32_t local = file.SetNamedRange(TXlsNamedRange::CreateForSheet(u"Sales", 2, 2, 7, 1, 7, 1, 0, u""));
    EXPECT_EQ(local, 2);
    EXPECT_EQ(file.FindNamedRange(u"Sales", 0), 1);
    EXPECT_EQ(file.FindNamedRange(u"Sales", 2), 2);
    EXPECT_EQ(file.FindNamedRange(u"Sales", 1), -1);

    const TXlsNamedRange global = file.GetNamedRange(u"Sales", 0);
    EXPECT_EQ(global.SheetIndex, 1);
    EXPECT_EQ(global.Top, 2);
    EXPECT_EQ(global.Left, 2);
    EXPECT_EQ(global.Bottom, 5);
    EXPECT_EQ(global.Right, 3);
    EXPECT_EQ(global.RangeFormula, u"=Sheet1!$B$2:$C$5");
    std::u16string function;
    bool notFound = true;
    const std::unique_ptr<TParsedTokenList> tokens = file.GetNamedRangeTokens(1, function, notFound);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->Count(), 1);
    EXPECT_FALSE(notFound);
    EXPECT_FALSE(file.GetNamedRangeTokens(9, function, notFound));
    EXPECT_TRUE(notFound);
    const TXlsNamedRange onSheet2 = file.GetNamedRange(u"Sales", 2);
    EXPECT_EQ(onSheet2.NameSheetIndex, 2);
    EXPECT_EQ(onSheet2.SheetIndex, 2);
    EXPECT_EQ(onSheet2.RangeFormula, u"=Sheet2!$A$7");
    EXPECT_TRUE(file.GetNamedRangeByNameOnSheet(u"Sales", 2, 0).IsNull());
    EXPECT_TRUE(file.GetNamedRange(u"Missing", 0).IsNull());
}

TEST_F(XlsFileNames, InvalidNamesAndIndexesRaise) {
    ExpectEngineError<EDevuRerXlsAdapterException>(
        [&] { file.SetNamedRange(TXlsNamedRange::Create(u"A1", 1, 1, 1, 1, 1, 0, u"")); }, 55,
        u"The name \"A1\" is not valid for a named range. It should have no more than 255 characters, must no start "
        u"with a number, and must not contain special characters.");
    EXPECT_EQ(NameCount(), 0);
    ExpectEngineError<EDevuRerCoreException>([&] { file.GetNamedRange(1); }, 6,
                                             u"Invalid value for parameter \"NamedRangeIndex\": 1 There are no "
                                             u"elements in the list.");
    ExpectEngineError<EDevuRerXlsAdapterException>([&] { file.DeleteNamedRange(1); }, 31,
                                                   u"The index \"0\" of the property \"Index\" is not in the range "
                                                   u"0--1");
}

TEST_F(XlsFileNames, PrintTitlesAreBuiltIn) {
    file.SetNamedRange(
        TXlsNamedRange::CreateFormula(std::u16string(1, TBuiltInName::Print_Titles), 1, 0, u"=Sheet1!$1:$3"));
    const TXlsNamedRange titles = file.GetNamedRange(1);
    EXPECT_EQ(titles.OptionFlags & TNameOptions::BuiltIn, TNameOptions::BuiltIn);
    EXPECT_EQ(titles.NameSheetIndex, 1);
    EXPECT_EQ(titles.Top, 1);
    EXPECT_EQ(titles.Bottom, 3);
    EXPECT_EQ(titles.RangeFormula, u"=Sheet1!$1:$3");
}

TEST_F(XlsFileNames, UnknownNamesInTypedFormulasAreAddedWhenAllowed) {
    file.SetCellFromPlainText(1, 1, u"=Rate*2", {});
    EXPECT_EQ(NameCount(), 0); // stays text
    file.SetAllowUnknownNamesInFormulas(true);
    file.SetCellFromPlainText(1, 1, u"=Rate*2", {});
    ASSERT_EQ(NameCount(), 1);
    EXPECT_EQ(file.GetNamedRange(1).Name, u"Rate");
    EXPECT_EQ(file.GetNamedRange(1).NameSheetIndex, 0);
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 1, xf).AsFormula().Text, u"=Rate*2");
}

TEST_F(XlsFileNames, DeletingKeepsNamesThatFormulasUse) {
    file.SetNamedRange(TXlsNamedRange::Create(u"First", 1, 1, 1, 1, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Second", 1, 2, 1, 2, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Third", 1, 3, 1, 3, 1, 0, u""));
    file.SetCellNumber(2, 1, 5, -1);
    file.SetCellFromPlainText(1, 2, u"=Second*2", {});
    file.SetCellFromPlainText(2, 2, u"=Third", {});
    EXPECT_EQ(file.GetUsedNamedRanges(), (std::vector<bool>{false, true, true}));

    file.DeleteNamedRange(2);
    EXPECT_EQ(NameCount(), 3);
    EXPECT_TRUE(file.GetNamedRange(2).RangeFormula.empty());

    file.DeleteNamedRange(1);
    EXPECT_EQ(NameCount(), 2);
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 2, xf).AsFormula().Text, u"=Second*2");
    EXPECT_EQ(file.GetCellValue(2, 2, xf).AsFormula().Text, u"=Third");
}

// Names store the names they use by position too: deleting the first of
// three moves the third's reference to the second along, and a name that
// only another name uses counts as used.
TEST_F(XlsFileNames, DeletingANameRenumbersTheNamesOtherNamesUse) {
    file.SetNamedRange(TXlsNamedRange::Create(u"First", 1, 1, 1, 1, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Second", 1, 2, 1, 2, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Third", 0, 0, u"=Second*2"));
    file.SetCellFromPlainText(1, 3, u"=Third+1", {});

    file.DeleteNamedRange(1);
    ASSERT_EQ(NameCount(), 2);
    EXPECT_EQ(file.GetNamedRange(2).Name, u"Third");
    EXPECT_EQ(file.GetNamedRange(2).RangeFormula, u"=Second*2");
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 3, xf).AsFormula().Text, u"=Third+1");

    // Second is used by Third only: it stays, emptied.
    file.DeleteNamedRange(1);
    EXPECT_EQ(NameCount(), 2);
    EXPECT_TRUE(file.GetNamedRange(1).RangeFormula.empty());
    EXPECT_EQ(file.GetNamedRange(2).RangeFormula, u"=Second*2");
}

TEST_F(XlsFileNames, EvaluatingANameGivesItsValueOrNotAvailable) {
    file.SetCellNumber(1, 1, 3, -1);
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Twice", 0, 0, u"=Sheet1!$A$1*2"));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Here", 0, 0, u"=ROW()"));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Nothing", 0, 0, u"  "));
    EXPECT_DOUBLE_EQ(file.EvaluateNamedRange(1).AsNumber(), 6);
    // Evaluated at the cell given.
    EXPECT_DOUBLE_EQ(file.EvaluateNamedRange(2, 1, 7, 2).AsNumber(), 7);
    for (const std::int32_t index : {3, 0, 9}) {
        SCOPED_TRACE(index);
        const TCellValue value = file.EvaluateNamedRange(index);
        ASSERT_TRUE(value.IsError());
        EXPECT_EQ(value.AsError(), 42); // #N/A
    }
}

TEST_F(XlsFileNames, ExternalNamesGiveTheirBookOrOurOwnTokens) {
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Own", 0, 0, u"=Sheet1!$B$2"));
    TReferences& references = sorvelin::engine::TXlsFileInside::Workbook(file).Globals().References();
    const std::int32_t local = references.GetOrAddLocalSheetRef(2, 0, 0);
    const std::int32_t book = references.AddSupBook(TSupBookRecord::CreateExternal(u"Other.xls", u"Rates"));
    references.AddExternName(TExternNameRecord::CreateExternalName(1, u"Rate"));
    const std::int32_t external = references.GetOrAddSheetRefForSupBook(nullptr, book, u"Rates", u"Rates");

    TExternalNameInfo info;
    std::u16string function;
    bool notFound = true;
    std::unique_ptr<TParsedTokenList> tokens = file.GetExternalNamedRangeTokens(local, 1, info, function, notFound);
    EXPECT_FALSE(notFound);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->Count(), 1);
    EXPECT_FALSE(info.IsExternal);

    tokens = file.GetExternalNamedRangeTokens(external, 1, info, function, notFound);
    EXPECT_FALSE(notFound);
    EXPECT_EQ(tokens, nullptr);
    EXPECT_TRUE(info.IsExternal);
    EXPECT_EQ(info.BookName, u"Other.xls");
    EXPECT_EQ(info.Name, u"Rate");
    EXPECT_EQ(info.SheetName, u"Rates");

    // Entries and names outside the lists are reported, not raised.
    for (const auto& [sheet, name] :
         {std::pair{external, 2}, std::pair{external + 1, 1}, std::pair{-1, 1}, std::pair{local, 5}}) {
        SCOPED_TRACE(sheet * 100 + name);
        EXPECT_EQ(file.GetExternalNamedRangeTokens(sheet, name, info, function, notFound), nullptr);
        EXPECT_TRUE(notFound);
    }
}

} // namespace
