// Rows, columns, merged ranges, outlines and print setup through the workbook object.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "engine/api/TextMeasure.h"
#include "engine/foundation/AutofitOptions.h"
#include "engine/foundation/ColumnBlock.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/PrintMargins.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;

namespace {

class XlsFileRowsCols : public ::testing::Test {
protected:
    void SetUp() override { LoadSheets(file, 2); }

    std::vector<TXlsCellRange> MergedRanges() {
        std::vector<TXlsCellRange> result;
        std::int32_t position = 0;
        for (TXlsCellRange r = file.NextMergedCell(position); !r.IsNull(); r = file.NextMergedCell(position))
            result.push_back(r);
        return result;
    }

    std::set<std::int32_t> HiddenRows(std::int32_t last) {
        std::set<std::int32_t> hidden;
        for (std::int32_t row = 1; row <= last; ++row)
            if (file.GetRowHidden(row)) hidden.insert(row);
        return hidden;
    }

    TXlsFile file;
};

TEST_F(XlsFileRowsCols, MergingAbsorbsOverlappingRangesAndUnmergeNeedsExactMatch) {
    file.MergeCells(3, 3, 2, 2); // B2:C3 with its corners swapped
    file.MergeCells(3, 3, 4, 4); // C3:D4
    ASSERT_EQ(MergedRanges().size(), 1u);
    EXPECT_EQ(file.GetMergedCell(1), TXlsCellRange::Create(2, 2, 4, 4));
    EXPECT_EQ(file.GetCellMergedBounds(4, 3), TXlsCellRange::Create(2, 2, 4, 4));
    EXPECT_EQ(file.GetCellMergedBounds(5, 5), TXlsCellRange::Create(5, 5, 5, 5));

    file.UnMergeCells(2, 2, 3, 3);
    EXPECT_EQ(MergedRanges().size(), 1u);
    file.UnmergeAllInRange(1, 1, 2, 2, true);
    EXPECT_EQ(MergedRanges().size(), 1u);
    file.UnmergeAllInRange(1, 1, 2, 2, false);
    EXPECT_TRUE(MergedRanges().empty());

    ExpectEngineError([&] { file.GetMergedCell(1); }, TEngineError::ParameterListEmpty,
                      u"Invalid value for parameter \"CellMergedIndex\": 1 There are no "
                      u"elements in the list.");
    ExpectEngineError([&] { file.MergeCells(1, 1, 0, 1); }, TEngineError::InvalidRowIndex, u"Invalid row index: \"0\"");
}

TEST_F(XlsFileRowsCols, HeightsAndWidthsInStoredUnits) {
    EXPECT_EQ(file.GetRowHeight(7), 255);
    EXPECT_TRUE(file.IsEmptyRow(7));
    file.SetRowHeight(7, 10000);
    EXPECT_EQ(file.GetRowHeight(7), 8192);
    EXPECT_FALSE(file.GetAutoRowHeight(7));
    EXPECT_EQ(file.GetRowOptions(7), 0x140);

    file.SetRowHidden(7, true);
    EXPECT_EQ(file.GetRowHeight(7), 8192);
    EXPECT_EQ(file.GetRowHeightOnSheet(1, 7, true), 0);

    EXPECT_EQ(file.GetColWidth(3), 2340);
    EXPECT_TRUE(file.IsNotFormattedCol(3));
    file.SetColWidthRange(3, 5, 4000);
    EXPECT_EQ(file.GetColWidth(5), 4000);
    EXPECT_EQ(file.GetColOptions(4), 0x2);
    file.SetColHidden(4, true);
    EXPECT_TRUE(file.GetColHidden(4));
    EXPECT_EQ(file.GetColWidth(4), 4000);
    EXPECT_EQ(file.GetColWidthHiddenIsZero(4, true), 0);
    file.SetColHidden(4, false);
    EXPECT_EQ(file.GetColWidthHiddenIsZero(4, true), 4000);

    // Hiding an untouched column records the default width, so showing it gives that back.
    file.SetColHidden(9, true);
    EXPECT_EQ(file.GetColOptions(9), 0x3);
    EXPECT_EQ(file.GetColWidth(9), 2340);

    const std::vector<TColumnBlock> blocks = file.GetColumnBlocks(1, 1, 20);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].FirstCol, 3);
    EXPECT_EQ(blocks[0].LastCol, 5);
    EXPECT_EQ(blocks[1].FirstCol, 9);
}

TEST_F(XlsFileRowsCols, OutlineLevelIsCheckedBeforeAnythingChanges) {
    ExpectEngineError([&] { file.SetRowOutlineLevel(1, 5, 8); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"OutlineLevel\": 8 is not on the range "
                      u"0 - 7");
    EXPECT_TRUE(file.IsEmptyRow(1));
    file.SetColOutlineLevel(2, 3, 2);
    EXPECT_EQ(file.GetColOutlineLevel(3), 2);
    EXPECT_EQ(file.GetColOptions(2) & 0x700, 0x200);
}

TEST_F(XlsFileRowsCols, CollapsingAndExpandingNestedGroups) {
    // Summary rows below detail: rows 2-3 under node 4, rows 5-6 under node 7,
    // rows 2-8 under node 9.
    const std::int32_t levels[] = {0, 2, 2, 1, 2, 2, 1, 1, 0};
    for (std::int32_t row = 1; row <= 9; ++row)
        file.SetRowOutlineLevel(row, row, levels[row - 1]);
    EXPECT_TRUE(file.IsOutlineNodeRow(4));
    EXPECT_TRUE(file.IsOutlineNodeRow(9));
    EXPECT_FALSE(file.IsOutlineNodeRow(2)); // never a node with summaries below
    EXPECT_FALSE(file.IsOutlineNodeRow(5));

    struct Step {
        const char* Action;
        std::function<void()> Run;
        std::set<std::int32_t> Hidden;
    };
    const Step steps[] = {
        {"collapse 7", [&] { file.CollapseRowNode(7, true); }, {5, 6}},
        {"collapse 9", [&] { file.CollapseRowNode(9, true); }, {2, 3, 4, 5, 6, 7, 8}},
        // The nested group of the still collapsed node 7 stays hidden.
        {"expand 9", [&] { file.CollapseRowNode(9, false); }, {5, 6}},
        {"expand 7", [&] { file.CollapseRowNode(7, false); }, {}},
        {"expand 5 (no node)", [&] { file.CollapseRowNode(5, true); }, {}},
        {"show level 1", [&] { file.CollapseOutlineRows(1, 0, 1, 100); }, {2, 3, 4, 5, 6, 7, 8}},
        {"show level 2", [&] { file.CollapseOutlineRows(2, 0, 1, 100); }, {2, 3, 5, 6}},
        {"show all", [&] { file.CollapseOutlineRows(8, 0, 1, 100); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Action);
        step.Run();
        EXPECT_EQ(HiddenRows(10), step.Hidden);
    }
    file.CollapseOutlineRows(2, 0, 1, 100);
    EXPECT_TRUE(file.IsOutlineNodeRowCollapsed(4));
    EXPECT_FALSE(file.IsOutlineNodeRowCollapsed(9));
    EXPECT_EQ(file.GetRowOptions(4) & 0x10, 0x10);
}

TEST_F(XlsFileRowsCols, CollapsingColumnGroups) {
    file.SetColOutlineLevel(2, 4, 1);
    file.CollapseColNode(5, true);
    EXPECT_TRUE(file.GetColHidden(2));
    EXPECT_TRUE(file.GetColHidden(4));
    EXPECT_TRUE(file.IsOutlineNodeColCollapsed(5));
    file.CollapseColNode(5, false);
    EXPECT_FALSE(file.GetColHidden(3));
}

TEST_F(XlsFileRowsCols, RowAndColumnFormats) {
    TDvrFormat bold = file.GetFormat(0);
    bold.Font.Style = TDvrFontStyle::Bold;
    const std::int32_t boldXF = file.AddFormat(bold);
    file.SetCellNumber(2, 3, 1, -1);
    file.SetCellNumber(2, 5, 1, -1);
    file.SetColXFRange(3, 4, boldXF, true);
    EXPECT_EQ(file.GetColXF(4), boldXF);
    EXPECT_EQ(file.GetCellXF(2, 3), boldXF);
    EXPECT_EQ(file.GetCellXF(2, 5), 0);

    file.SetRowXF(2, boldXF, true);
    EXPECT_EQ(file.GetRowXF(2), boldXF);
    EXPECT_EQ(file.GetCellXF(2, 5), boldXF);
    file.SetRowXF(3, -1, false);
    EXPECT_TRUE(file.IsEmptyRow(3));

    EXPECT_EQ(file.ColCountInRow(2), 2);
    EXPECT_EQ(file.ColFromIndex(2, 2), 5);
    EXPECT_EQ(file.ColFromIndex(2, 3), 0);
    EXPECT_EQ(file.ColToIndex(2, 4), 2);
    EXPECT_EQ(file.ColToIndex(9, 4), 0);
}

TEST_F(XlsFileRowsCols, ColumnSettingsCopiedFromAnotherWorkbookKeepTheirFormat) {
    TXlsFile source;
    LoadSheets(source, 1);
    TDvrFormat bold = source.GetFormat(0);
    bold.Font.Style = TDvrFontStyle::Bold;
    source.SetColXF(2, source.AddFormat(bold), false);
    source.SetColWidth(2, 5000);
    file.SetColWidth(4, 3000); // in the destination span, past the copied block: cleared

    file.CopyColumnFormatsFrom(source, 1, 1, 3, 2);
    EXPECT_EQ(file.GetColWidth(3), 5000);
    EXPECT_EQ(file.GetFormat(file.GetColXF(3)).Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    EXPECT_TRUE(file.IsNotFormattedCol(2));
    EXPECT_TRUE(file.IsNotFormattedCol(4));
}

TEST_F(XlsFileRowsCols, HeaderFooterSections) {
    struct Case {
        std::u16string Text, Left, Center, Right;
    };
    const Case cases[] = {
        {u"&LLeft&RRight", u"Left", u"", u"Right"},
        {u"Page &P", u"", u"Page &P", u""},
        {u"&CMid&LL", u"L", u"Mid", u""},
        {u"&L", u"", u"", u""},
        {u"", u"", u"", u""},
        {u"&RR&C", u"", u"", u"R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        std::u16string left, center, right;
        TXlsFile::GetHeaderFooterSections(c.Text, left, center, right);
        EXPECT_EQ(left, c.Left);
        EXPECT_EQ(center, c.Center);
        EXPECT_EQ(right, c.Right);
    }
}

TEST_F(XlsFileRowsCols, PrintMarginsHeadersAndDriverData) {
    const TXlsMargins m = file.GetPrintMargins();
    EXPECT_NEAR(m.Left, 0.748, 0.001);
    EXPECT_NEAR(m.Top, 0.984, 0.001);
    EXPECT_NEAR(m.Right, 0.748, 0.001);
    EXPECT_NEAR(m.Bottom, 0.984, 0.001);
    file.SetPrintMargins({1, 2, 3, 4, 0.25, 0.5});
    EXPECT_EQ(file.GetPrintMargins().Right, 3);
    EXPECT_EQ(file.GetPrintMargins().Footer, 0.5);

    THeaderAndFooter hf;
    hf.SetHeader(u"&CTitle");
    file.SetPageHeaderAndFooter(hf);
    EXPECT_EQ(file.GetPageHeaderAndFooter().DefaultHeader, u"&CTitle");
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(file.GetPageHeaderAndFooter().DefaultHeader, u"");

    file.SetPrinterDriverSettings({{1, 2, 3}});
    EXPECT_EQ(file.GetPrinterDriverSettings().Data, (TBytes{1, 2, 3}));
    file.SetPrinterDriverSettings({});
    EXPECT_TRUE(file.GetPrinterDriverSettings().Data.empty());

    TXlsFile closed;
    ExpectEngineError([&] { closed.GetPrintMargins(); }, TEngineError::NoOpenFile, u"There is no open file.");
}

} // namespace

namespace {

class XlsFileAutofit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
        LoadSheets(file, 1);
    }
    TXlsFile file;
};

TEST_F(XlsFileAutofit, RowsAndColumnsFollowTheirText) {
    file.SetCellString(2, 1, u"one\ntwo\nthree", -1);
    file.SetCellString(3, 2, u"a much longer text than the column holds", -1);
    file.SetCellString(4, 3, u"x", -1);
    file.SetRowHeight(4, 900);
    file.SetCellString(5, 1, u"one", -1);
    file.AutofitRows(1, 10, TAutofitOptions());
    EXPECT_GT(file.GetRowHeight(5), 0);
    EXPECT_EQ(file.GetRowHeight(2), 3 * file.GetRowHeight(5));
    EXPECT_EQ(file.GetRowHeight(4), 900); // custom heights stay

    file.AutofitCols(1, 3, TAutofitOptions());
    EXPECT_GT(file.GetColWidth(2), 2 * 2340);
    EXPECT_LT(file.GetColWidth(3), 2340);

    // A merged block spanning two columns does not widen its first column.
    file.SetCellString(6, 4, u"a much longer text than the column holds", -1);
    file.MergeCells(6, 4, 6, 5);
    file.AutofitCols(4, 4, TAutofitOptions());
    EXPECT_EQ(file.GetColWidth(4), 2340);

    EXPECT_FALSE(file.GetColAutofitFlag(7));
    file.SetColAutofitFlag(7, true);
    EXPECT_TRUE(file.GetColAutofitFlag(7));
}

// A wrapped text takes as many lines as its words need in the column's width: 14 five-digit numbers, one
// a line, as LibreOffice sizes the same row of the file openpyxl wrote (A2 holds one line, A3 two, which
// gives each program's line height).
TEST_F(XlsFileAutofit, WrappedTextTakesTheLinesItsWordsNeed) {
    const std::filesystem::path source =
        std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "wrapped_autofit.xlsx";
    file.OpenFileDefault(ToUtf16(source.string()));
    file.AutofitRows(1, 3, TAutofitOptions());
    const std::int32_t one = file.GetRowHeight(2), line = file.GetRowHeight(3) - one;
    ASSERT_GT(line, 0);
    EXPECT_EQ(file.GetRowHeight(1), one + 13 * line);
    if (!sorvelin::testing::HaveOracle("soffice-calc") || !sorvelin::testing::HaveOracle("python3-uno")) return;
    std::istringstream heights(
        sorvelin::testing::PythonReadBack("XlsFileRowsColsTest/LibreOfficeRowHeights.py", source));
    double first = 0, single = 0, two = 0;
    ASSERT_TRUE(heights >> first >> single >> two);
    EXPECT_EQ(std::lround((first - single) / (two - single)) + 1, 14);
}

// D9 of the case file wraps "one two three four five six " at 10 pt and "seven eight nine ten eleven
// twelve" at 20 pt in a column of 20 characters of the 11 pt cell font. Measured run by run (the test
// metrics: a 10 pt character 6.4 px wide, a 20 pt one 12.7 px, 140 px to fill) it takes five lines: "one
// two three four five" at 10 pt, then "six seven", "eight nine", "ten eleven" and "twelve", each as high
// as its 20 pt words. In the cell font it would take three, which cut the last lines off. Row 11 holds a
// 10 pt line and a 20 pt line, row 2 one 20 pt line.
TEST_F(XlsFileAutofit, WrappedRichTextTakesTheLinesItsRunsNeed) {
    file.OpenFileDefault(ToUtf16((std::filesystem::path(SORVELIN_CASES) / "made" / "richfit.xlsx").string()));
    file.AutofitRows(1, 11, TAutofitOptions());
    const std::int32_t big = file.GetRowHeight(2), mixed = file.GetRowHeight(11);
    ASSERT_GT(mixed, big);
    EXPECT_EQ(file.GetRowHeight(9), mixed + 3 * big);
}

} // namespace
