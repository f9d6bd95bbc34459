// Find, replace, sort, AutoFilter and subtotals through the workbook object, over cells openpyxl
// wrote (tests/fixtures/engine/api/search/make_search.py); saved files read back by openpyxl.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/RangeSort.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path SearchSortFixture =
    std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "search" / "search.xlsx";

// Rows and columns count from 1, so (0, 0) can stand for "not found" without clashing with a real
// cell, and a failed search compares like any other result.
std::pair<int, int> RC(const TCellAddress& a) {
    return a.IsNull() ? std::pair{0, 0} : std::pair{a.Row, a.Col};
}

// A formula cell gives its text, not its result, so the checks below can tell "=A2*2" from the 10
// it shows.
std::u16string SearchSortText(TXlsFile& file, int row, int col) {
    const TCellValue v = file.GetCellValueNoXF(row, col);
    return v.IsFormula() ? v.AsFormula().Text : v.ToString();
}

// Each test opens the fixture into a workbook of its own, so replacing, sorting or inserting rows
// in one test cannot reach another.
struct TOpened {
    TXlsFile File;
    explicit TOpened(const char16_t* sheet) {
        File.OpenFileDefault(ToUtf16(SearchSortFixture.string()));
        File.SetActiveSheetByName(sheet);
    }
};

} // namespace

TEST(XlsFileSearch, FindFollowsFormatsCaseAndStartCells) {
    TOpened book(u"Find");
    TXlsFile& f = book.File;
    // A null range stands for the whole active sheet.
    const TXlsCellRange all = TXlsCellRange::CreateNull();
    const TCellAddress none;
    struct TCase {
        TCellValue What;
        bool CaseInsensitive, Whole;
        // A null start searches from the first cell. A given start cell is itself passed over: B1
        // holds xABy and would match "b", yet the search from B1 answers B2.
        TCellAddress Start;
        bool ByColumns;
        std::pair<int, int> Expected;
    };
    const TCase cases[] = {
        {TCellValue(5.0), false, true, none, false, {2, 1}}, // A1 shows 5 as a date
        {TCellValue::CreateDateTime(DvrDateTime::FromOADate(false, 5.0)), false, true, none, false, {1, 1}},
        {TCellValue(u"ab"), true, false, none, false, {1, 2}},  // xABy, partly
        {TCellValue(u"ab"), true, true, none, false, {2, 2}},   // AB, whole
        {TCellValue(u"ab"), false, false, none, false, {3, 3}}, // only abc has it in this case
        {TCellValue(u"12"), false, false, none, false, {1, 3}}, // the number 123 by its text
        {TCellValue(u"12"), false, true, none, false, {0, 0}},
        {TCellValue(u"nowhere"), true, false, none, false, {0, 0}},
        // After B1 by rows: C1 next; by columns: B2 next.
        {TCellValue(u"b"), true, false, TCellAddress::Create(1, 2), false, {2, 2}},
        {TCellValue(u"ab"), true, false, TCellAddress::Create(1, 2), true, {2, 2}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RC(f.Find(c.What, all, c.Start, c.ByColumns, c.CaseInsensitive, false, c.Whole)), c.Expected)
            << ToUtf8(c.What.ToString());
    // Formula text is searched only when asked: C2 is =A2*2 (10).
    EXPECT_EQ(RC(f.Find(TCellValue(u"A2*"), all, none, false, true, true, false)), std::pair(2, 3));
    // The same call with only the formula flag turned off: C2 is now compared by its result, 10,
    // which does not contain the text.
    EXPECT_EQ(RC(f.Find(TCellValue(u"A2*"), all, none, false, true, false, false)), std::pair(0, 0));
    // Inside a range only.
    EXPECT_EQ(RC(f.Find(TCellValue(u"ab"), TXlsCellRange::Create(2, 1, 3, 3), none, false, true, false, false)),
              std::pair(2, 2));
}

TEST(XlsFileSearch, ReplaceChangesEveryMatchAndSaves) {
    TOpened book(u"Find");
    TXlsFile& f = book.File;
    const TXlsCellRange all = TXlsCellRange::CreateNull();
    // A callback that handles the cell leaves it alone, and still counts.
    int seen = 0;
    // The return value counts matches, not changed cells: it is 3 although the callback keeps one
    // of them for itself.
    EXPECT_EQ(f.Replace(TCellValue(u"ab"), TCellValue(u"Q"), all, true, false, false,
                        [&](TReplaceAction& a) {
                            ++seen;
                            // Of the matches in B1, B2 and C3, only B2 is in row 2, so AB stays
                            // while the other two are rewritten.
                            a.Handled = a.Row == 2;
                        }),
              3);
    EXPECT_EQ(seen, 3);
    // Only the matched part gives way, and the text around it is kept: xABy becomes xQy and abc
    // becomes Qc.
    EXPECT_EQ(SearchSortText(f, 1, 2), u"xQy");
    EXPECT_EQ(SearchSortText(f, 2, 2), u"AB");
    EXPECT_EQ(SearchSortText(f, 3, 3), u"Qc");
    // The formula's result 10 is not replaced while formulas are not searched.
    EXPECT_EQ(f.Replace(TCellValue(u"10"), TCellValue(u"x"), all, false, false, false, {}), 0);
    EXPECT_EQ(SearchSortText(f, 2, 3), u"=A2*2");
    // Text 1 replaced by =A2 becomes a formula.
    EXPECT_EQ(
        f.Replace(TCellValue(u"1"), TCellValue(u"=A2"), TXlsCellRange::Create(3, 1, 3, 1), false, false, true, {}), 1);
    EXPECT_EQ(SearchSortText(f, 3, 1), u"=A2");
    TempFolder folder;
    const auto saved = folder.Path / "replaced.xlsx";
    f.SaveFileDefault(ToUtf16(saved.string()));
    // Without openpyxl the test ends here; the checks on the workbook in memory have already run
    // and the save has been exercised.
    if (!sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSearchSortTest/ReplaceChangesEveryMatchAndSaves.py", saved),
              "xQy Qc =A2\n");
}

TEST(XlsFileSort, KeysOrdersTiesAndTheFirstEightColumns) {
    TOpened book(u"Sort");
    TXlsFile& f = book.File;
    // Joins the tags in column B. They travel with the keys in column A, so the string shows the
    // order of whole rows after a sort.
    auto tags = [&](int from, int to) {
        std::u16string all;
        for (int r = from; r <= to; ++r)
            all += SearchSortText(f, r, 2) + u"|";
        return all;
    };
    const TXlsCellRange rows = TXlsCellRange::Create(1, 1, 6, 2);
    f.Sort(rows, true, {1}, {TSortOrder::Ascending}, {}, false);
    EXPECT_EQ(tags(1, 6), u"one|three|three again|text|true|empty|"); // ties keep their order
    // This sort starts from the ascending result. Turning the order round puts true before text
    // and text before the numbers, but "three" still precedes "three again": equal keys are not
    // reversed, and the empty key does not move to the front.
    f.Sort(rows, true, {1}, {TSortOrder::Descending}, {}, false);
    EXPECT_EQ(tags(1, 6), u"true|text|three|three again|one|empty|"); // empties stay last
    // Without keys the first eight columns compare: rows differing only in the ninth keep their order.
    f.Sort(TXlsCellRange::Create(10, 1, 11, 9), true, {}, {}, {}, false);
    // Had the ninth column been compared, the ascending default would have put a above z.
    EXPECT_EQ(SearchSortText(f, 10, 9), u"z");
    EXPECT_EQ(SearchSortText(f, 11, 9), u"a");
    // Columns by a key row: the ninth column's letters sort a two-column range.
    f.SortRange(TXlsCellRange::Create(10, 8, 11, 9), false, false, {}, {TSortOrder::Descending}, {10});
    // Whole columns change places, not just the key row: z moves from I10 to H10, and the 8 that
    // was in H11 lands in I11, where a stood before.
    EXPECT_EQ(SearchSortText(f, 10, 8), u"z");
    EXPECT_EQ(SearchSortText(f, 11, 9), u"8");
}

TEST(XlsFileSort, AutoFilterIsSetCheckedAndSaved) {
    TOpened book(u"Sort");
    TXlsFile& f = book.File;
    EXPECT_FALSE(f.HasAutoFilter());
    EXPECT_TRUE(f.GetAutoFilterRange().IsNull());
    // Columns count from 1, so 0 must raise an engine error whose message names the rejected
    // value. ADD_FAILURE is reached only when nothing was thrown, which would otherwise pass
    // unnoticed.
    try {
        f.SetAutoFilter(1, 1, 0);
        ADD_FAILURE() << "a last column of 0 is refused";
    } catch (const EDevuRerException& e) {
        EXPECT_TRUE(IsEngineMessage(e.Error()));
        EXPECT_NE(e.Message().find(u"0"), std::u16string::npos);
    }
    f.SetAutoFilter(1, 1, 3);
    EXPECT_TRUE(f.HasAutoFilter());
    EXPECT_TRUE(f.HasAutoFilterAt(1, 3));
    EXPECT_FALSE(f.HasAutoFilterAt(1, 4));
    const TXlsCellRange r = f.GetAutoFilterRange();
    // The filter's range is the header row alone, so top and bottom are both 1, and the last
    // column given, 3, is included.
    EXPECT_EQ(std::tuple(r.Top, r.Left, r.Bottom, r.Right), std::tuple(1, 1, 1, 3));
    TempFolder folder;
    const auto saved = folder.Path / "filter.xlsx";
    f.SaveFileDefault(ToUtf16(saved.string()));
    // Only the read-back depends on openpyxl. There is no early return here, so removing the
    // filter is checked either way.
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSearchSortTest/AutoFilterIsSetCheckedAndSaved.py", saved),
                  "A1:C1\n");
    f.RemoveAutoFilter();
    EXPECT_FALSE(f.HasAutoFilter());
}

TEST(XlsFileSubtotal, GroupsGetTotalRowsAndAGrandTotal) {
    TOpened book(u"Groups");
    TXlsFile& f = book.File;
    // Codes above 100 take the name of their base function: 109 is named like 9, a sum, and 101
    // like 1, an average.
    EXPECT_EQ(TXlsFile::GetSubtotalFunctionName(109), u"Total");
    EXPECT_EQ(TXlsFile::GetSubtotalFunctionName(101), u"Average");
    // Groups the rows by column 1 and sums column 2. The four data rows 2 to 5 hold two groups of
    // two, and every total row pushes down what follows: x keeps rows 2 and 3 with its total in
    // row 4, y moves to rows 5 and 6 with its total in row 7, and the grand total lands in row 8.
    f.Subtotal(TXlsCellRange::Create(2, 1, 5, 2), 1, 9, {2}, {}, u"Grand");
    EXPECT_EQ(SearchSortText(f, 4, 1), u"x Total");
    EXPECT_EQ(SearchSortText(f, 4, 2), u"=SUBTOTAL(9, B2:B3)");
    EXPECT_EQ(SearchSortText(f, 7, 1), u"y Total");
    EXPECT_EQ(SearchSortText(f, 7, 2), u"=SUBTOTAL(9, B5:B6)");
    EXPECT_EQ(SearchSortText(f, 8, 1), u"Grand");
    EXPECT_EQ(SearchSortText(f, 8, 2), u"=SUBTOTAL(9, B2:B7)");
    // Detail rows sit one outline level deeper than their group's total, so a group can be
    // collapsed with its total still showing.
    EXPECT_EQ(f.GetRowOutlineLevel(2), 2);
    EXPECT_EQ(f.GetRowOutlineLevel(4), 1);
    f.Recalc(true);
    // B2:B7 also takes in the group totals in B4 and B7. Counting them would add the same 10 again
    // and give 20, but SUBTOTAL leaves out cells that are SUBTOTAL formulas themselves.
    EXPECT_EQ(f.GetCellValueNoXF(8, 2).AsFormula().Result.AsNumber(), 10.0); // totals skip totals
}
