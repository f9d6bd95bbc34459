// Workbooks opened together: a formula of one reads the cells of another as
// they are now. The referring workbook is an Excel file of the shared corpus
// whose formulas name "56737.xlsx"; that book is made by openpyxl
// (tests/fixtures/engine/api/linked/make_linked.py) with a formula of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/api/LinkedWorkbookSet.h"
#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/CellAddressRange.h"
#include "engine/foundation/UnsupportedFormula.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Referring = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__ref-56737.xlsx";
const std::filesystem::path Referred =
    std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "linked" / "56737.xlsx";

TCellValue LinkedResult(TXlsFile& file, std::int32_t row, std::int32_t col) {
    const TCellValue v = file.GetCellValueNoXF(row, col);
    return v.IsFormula() ? TCellValue::FromSingleFormulaValue(v.AsFormula().Result) : v;
}

} // namespace

TEST(LinkedWorkbooks, FormulasReadTheOtherWorkbookAsItIsNow) {
    if (!std::filesystem::exists(Referring)) GTEST_SKIP() << "no shared corpus";
    TXlsFile a, b;
    a.OpenFileDefault(ToUtf16(Referring.string()));
    b.OpenFileDefault(ToUtf16(Referred.string()));

    // Alone, what cannot be read is reported with the other book's name (the names the file caches
    // the values of are read from that cache).
    const std::unique_ptr<TUnsupportedFormulaList> alone = a.Recalculation().CollectUnsupportedFormulas();
    for (std::int32_t i = 0; i < alone->Count(); ++i)
        EXPECT_EQ(alone->GetItem(i).FunctionName, u"56737.xlsx");

    TLinkedWorkbookSet set;
    set.Add(u"56737.xlsx", b);
    set.Add(u"Referring.xlsx", a);
    EXPECT_EQ(a.GetLinkedFile(u"C:\\Data\\56737.XLSX"), &b); // asked with a folder too
    a.Recalc(true);
    // Refs!E3 is [1]Uses!$A$1, a formula of the other book over its Defines!B2.
    EXPECT_EQ(LinkedResult(a, 3, 5).ToString(), u"Linked 7");
    b.SetActiveSheetIndex(2);
    b.SetCellValue(2, 2, TCellValue(8.0), -1);
    // Recalculating either recalculates both.
    b.Recalc(true);
    EXPECT_EQ(LinkedResult(a, 3, 5).ToString(), u"Linked 8");
    EXPECT_FALSE(a.Recalculation().GetRecalculating());
    EXPECT_FALSE(b.Recalculation().GetRecalculating());
    {
        TXlsFile freedFirst; // a workbook freed before the set leaves it
        set.Add(u"c.xlsx", freedFirst);
    }
    EXPECT_EQ(set.Files().size(), 2u);
    EXPECT_EQ(a.GetLinkedFile(u"c.xlsx"), nullptr);

    // The saved workbook carries the value read through the link.
    TempFolder folder;
    const auto saved = folder.Path / "referring.xlsx";
    a.SaveFileDefault(ToUtf16(saved.string()));
    if (!sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("LinkedWorkbooksTest/FormulasReadTheOtherWorkbookAsItIsNow.py", saved),
              "Linked 8\n");
}

TEST(LinkedWorkbooks, AWorkbookNotInTheSetIsAskedForOnce) {
    if (!std::filesystem::exists(Referring)) GTEST_SKIP() << "no shared corpus";
    TXlsFile a;
    a.OpenFileDefault(ToUtf16(Referring.string()));
    TLinkedWorkbookSet set;
    set.Add(u"Referring.xlsx", a);
    int asked = 0;
    set.OnLoadLinkedFile = [&](TLoadLinkedFileEventArgs& args) {
        ++asked;
        EXPECT_EQ(args.FileName, u"56737.xlsx");
        args.File = std::make_unique<TXlsFile>();
        args.File->OpenFileDefault(ToUtf16(Referred.string()));
    };
    const std::unique_ptr<TUnsupportedFormulaList> list = a.Recalculation().CollectUnsupportedFormulas();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(set.Files().size(), 2u);
    EXPECT_EQ(LinkedResult(a, 3, 5).ToString(), u"Linked 7");
    for (std::int32_t i = 0; i < list->Count(); ++i)
        EXPECT_NE(list->GetItem(i).Kind, 4) << ToUtf8(list->GetItem(i).FunctionName) << " reported missing";
}

// Names of a linked workbook: "[1]!Total" is its book-level name, "[1]Defines!Here" the one local
// to its sheet Defines; both made by tests/fixtures/engine/api/linked/make_linked_names.py.
TEST(LinkedWorkbooks, DefinedNamesOfTheLinkedWorkbookResolveThere) {
    const std::filesystem::path folder = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "linked";
    TXlsFile a, b;
    a.OpenFileDefault(ToUtf16((folder / "names_referring.xlsx").string()));
    b.OpenFileDefault(ToUtf16((folder / "names_referred.xlsx").string()));
    TLinkedWorkbookSet set;
    set.Add(u"names_referred.xlsx", b);
    set.Add(u"names_referring.xlsx", a);
    a.Recalc(true);
    EXPECT_EQ(LinkedResult(a, 1, 1).ToString(), u"7");
    EXPECT_EQ(LinkedResult(a, 2, 1).ToString(), u"Test A1");
    EXPECT_EQ(LinkedResult(a, 3, 1).ToString(), u"14");
    EXPECT_EQ(LinkedResult(a, 4, 1).ToString(), u"15"); // 7 + the other book's own =Total+1
    b.SetActiveSheetIndex(2);
    b.SetCellValue(2, 2, TCellValue(10.0), -1);
    a.Recalc(true);
    EXPECT_EQ(LinkedResult(a, 3, 1).ToString(), u"20");

    // A range of the linked book, directly or through its name, names that book's sheet.
    const auto named = a.EvaluateFormulaRanges(1, u"=[names_referred.xlsx]!Total", 1, 1, true);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].TopLeft.Sheet, u"[names_referred.xlsx]Defines");
    EXPECT_EQ(std::pair(named[0].TopLeft.Row, named[0].TopLeft.Col), std::pair(2, 2));
    const auto direct = a.EvaluateFormulaRanges(1, u"='[names_referred.xlsx]Uses'!A1:B3", 1, 1, true);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].TopLeft.Sheet, u"[names_referred.xlsx]Uses");
    EXPECT_EQ(direct[0].BottomRight.Row, 3);

    // Without the other book the names cannot be read.
    TXlsFile alone;
    alone.OpenFileDefault(ToUtf16((folder / "names_referring.xlsx").string()));
    alone.Recalc(true);
    EXPECT_EQ(LinkedResult(alone, 1, 1).ToString(), u"#REF!");
}
