// Recalculation through the workbook object over its model: the modes, values
// read across cells and sheets, circular references and unknown functions
// collected, array formulas and precision as displayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "engine/api/RecalcEntry.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/UnsupportedFormula.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::LoadModelSheets;

namespace {

class XlsFileRecalc : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        LoadModelSheets(file, 2);
    }
    void Formula(std::int32_t row, std::int32_t col, const std::u16string& text) {
        file.SetCellValue(row, col, TCellValue(TFormula::Create(text)), -1);
    }
    // The cached result of a formula cell, or the value of another.
    TCellValue Result(std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        const TCellValue v = file.GetCellValue(row, col, xf);
        return v.IsFormula() ? TCellValue::FromSingleFormulaValue(v.AsFormula().Result) : v;
    }
    TXlsFile file;
};

} // namespace

TEST_F(XlsFileRecalc, ModeZeroRecalculatesAfterAChange) {
    file.SetCellValue(1, 1, TCellValue(2.0), -1);
    Formula(1, 2, u"=A1*2+B2");
    file.SetCellValue(2, 2, TCellValue(1.0), -1);
    file.SetActiveSheetIndex(2);
    file.SetCellValue(1, 1, TCellValue(10.0), -1);
    file.SetActiveSheetIndex(1);
    Formula(1, 3, u"=B1+Sheet2!A1+SUM(A1:B2)");
    file.Recalculation().SetNeedsRecalc(false);
    file.Recalc(false); // nothing changed since: nothing evaluated
    EXPECT_FALSE(file.Recalculation().GetNeedsRecalc());
    file.SetCellValue(1, 1, TCellValue(3.0), -1);
    EXPECT_TRUE(file.Recalculation().GetNeedsRecalc());
    file.Recalc(false);
    EXPECT_FALSE(file.Recalculation().GetNeedsRecalc());
    EXPECT_EQ(Result(1, 2).AsNumber(), 7);
    // C1 reads B1 before the walk reached it in no particular order: the value is current.
    EXPECT_EQ(Result(1, 3).AsNumber(), 7 + 10 + 3 + 7 + 1);
}

TEST_F(XlsFileRecalc, CircularAndUnknownFormulasAreCollected) {
    Formula(1, 1, u"=A1+1");
    Formula(2, 1, u"=CELL(\"width\",B1)"); // a function the evaluator cannot compute
    Formula(3, 1, u"=A1*2");
    const auto list = file.Recalculation().CollectUnsupportedFormulas();
    EXPECT_EQ(Result(1, 1).AsError(), 23); // #REF!
    std::int32_t circular = 0, unknown = 0;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        const TUnsupportedFormula& f = list->GetItem(i);
        if (f.Kind == 3) ++circular;
        if (f.Kind == 1) {
            ++unknown;
            EXPECT_EQ(f.FunctionName, u"CELL");
        }
    }
    EXPECT_EQ(circular, 1);
    EXPECT_EQ(unknown, 1);
    file.Recalc(true);
    EXPECT_EQ(Result(3, 1).AsError(), 23) << "an error read from a cell passes on";
}

TEST_F(XlsFileRecalc, ArrayFormulasAndPrecisionAsDisplayed) {
    // A 3 x 1 result over 3 x 3 cells repeats its column (the model takes the array
    // formula over its span; the workbook object binds itself on its first write).
    file.SetCellValue(9, 9, TCellValue(0.0), -1);
    sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells().AssignValue(
        0, 4, 0, TCellValue(TFormula::CreateWithSpan(u"{={1;2;3}}", {}, TFormulaSpan::Create(3, 3, true))));
    file.Recalc(true);
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t col = 5; col <= 7; ++col)
            EXPECT_EQ(Result(row, col).AsNumber(), row) << row << "," << col;
    // The block's formula is evaluated once for all its cells: RAND gives them one value.
    // A block whose formula reads its own cells is a circular reference in each of them.
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells();
    cells.AssignValue(10, 0, 0,
                      TCellValue(TFormula::CreateWithSpan(u"{=RAND()+{0,0,0}}", {}, TFormulaSpan::Create(1, 3, true))));
    cells.AssignValue(11, 0, 0,
                      TCellValue(TFormula::CreateWithSpan(u"{=A12:C12+1}", {}, TFormulaSpan::Create(1, 3, true))));
    double previous = -1; // each recalculation evaluates the block anew
    for (int pass = 0; pass < 2; ++pass) {
        file.Recalc(true);
        const double first = Result(11, 1).AsNumber();
        EXPECT_NE(first, previous);
        previous = first;
        EXPECT_EQ(Result(11, 2).AsNumber(), first);
        EXPECT_EQ(Result(11, 3).AsNumber(), first);
        for (std::int32_t col = 1; col <= 3; ++col)
            EXPECT_EQ(Result(12, col).AsError(), 23) << col; // #REF!
    }

    sorvelin::engine::TXlsFileInside::Workbook(file).Globals().PrecisionAsDisplayed = true;
    TDvrFormat percent = file.GetFormat(0);
    percent.Format = u"0.0%";
    Formula(5, 1, u"=0.12345");
    file.SetCellFormat(5, 1, file.AddFormat(percent));
    TDvrFormat whole = file.GetFormat(0);
    whole.Format = u"#,##0";
    Formula(6, 1, u"=5/2");
    Formula(7, 1, u"=-5/2");
    file.SetCellFormat(6, 1, file.AddFormat(whole));
    file.SetCellFormat(7, 1, file.AddFormat(whole));
    file.Recalc(true);
    EXPECT_DOUBLE_EQ(Result(5, 1).AsNumber(), 0.123);
    EXPECT_EQ(Result(6, 1).AsNumber(), 3);
    EXPECT_EQ(Result(7, 1).AsNumber(), -3);
}

namespace {
// A function the program computes itself: the sum of its arguments times ten.
class TTimesTen : public TUserDefinedFunction {
public:
    TTimesTen() : TUserDefinedFunction(u"TIMESTEN") {}
    bool Evaluate(const std::vector<TCellValue>& arguments, TCellValue& result) const override {
        double sum = 0;
        for (const TCellValue& a : arguments)
            sum += a.AsNumber();
        result = TCellValue(sum * 10);
        return true;
    }
};
} // namespace

TEST_F(XlsFileRecalc, EvaluationOnRequest) {
    file.SetCellValue(1, 1, TCellValue(2.0), -1);
    file.SetCellValue(2, 1, TCellValue(u"x"), -1);
    file.SetCellValue(3, 1, TCellValue(2.0), -1);
    Formula(4, 1, u"=A1+5");
    Formula(1, 2, u"=A4*2");
    file.Recalc(true);
    file.SetCellValue(1, 1, TCellValue(3.0), -1); // B1 is stale until asked
    EXPECT_EQ(file.RecalcCell(1, 1, 2, false).AsNumber(), 16);
    EXPECT_EQ(file.RecalcCell(1, 1, 1, true).Kind(), TCellValueKind::Empty) << "no formula";

    EXPECT_EQ(file.EvaluateFormulaText(u"=SUM(A1:A4)*2", false).AsNumber(), 2 * (3 + 2 + 8));
    EXPECT_EQ(file.EvaluateFormulaText(u"", true).Kind(), TCellValueKind::Empty);
    EXPECT_EQ(file.EvaluateFormulaAtCell(1, 3, 2, u"=ROW()*10+COLUMN()+A1").AsNumber(), 35);
    EXPECT_ENGINE_ERROR(file.EvaluateFormulaAtCell(3, 1, 1, u"=1"), TEngineError::SheetNumberInvalid);

    const std::vector<TCellAddressRange> ranges = file.EvaluateFormulaRanges(1, u"=(A1:B2,Sheet2!C3)", 1, 1, false);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].TopLeft.Sheet, u"Sheet1");
    EXPECT_EQ(ranges[0].BottomRight.Row, 2);
    EXPECT_EQ(ranges[0].BottomRight.Col, 2);
    EXPECT_EQ(ranges[1].TopLeft.Sheet, u"Sheet2");
    EXPECT_EQ(ranges[1].TopLeft.Row, 3);
    EXPECT_TRUE(file.EvaluateFormulaRanges(1, u"=1+1", 1, 1, false).empty());

    // References typed as from A1 keep their offsets seen from C4; absolute ones stay.
    EXPECT_EQ(file.GetRelativeFormulaText(1, 4, 3, u"=A1+$A$1+B$2"), u"=C4+$A$1+D$2");
    EXPECT_EQ(file.GetRelativeFormulaText(1, 4, 3, u""), u"");

    std::vector<double> numbers;
    double sum = 0;
    std::set<std::pair<std::int32_t, std::int32_t>> duplicates;
    file.CollectRangeNumbers({TXlsCellRange::Create(1, 1, 4, 1), TXlsCellRange::CreateNull()}, &numbers, sum,
                             &duplicates);
    EXPECT_EQ(numbers, (std::vector<double>{3, 2, 8}));
    EXPECT_EQ(sum, 13);
    EXPECT_TRUE(duplicates.empty());
    file.SetCellValue(3, 1, TCellValue(3.0), -1);
    file.CollectRangeNumbers({TXlsCellRange::Create(1, 1, 100, 1)}, nullptr, sum, &duplicates);
    EXPECT_EQ(duplicates, (std::set<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {3, 1}}));
    std::int64_t count = 0;
    double low = 0, high = 0;
    file.GetRangeStatistics({TXlsCellRange::Create(1, 1, 4, 1)}, count, low, high, sum);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 8);
    file.GetRangeStatistics({TXlsCellRange::Create(2, 1, 2, 1)}, count, low, high, sum);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(high, 0);

    EXPECT_EQ(file.EvaluateUserDefinedFunction(u"NOSUCH", {}).AsError(), 29); // #NAME?
    EXPECT_EQ(file.EvaluateUserDefinedFunction(u"QUOTIENT", {TCellValue(7.0), TCellValue(2.0)}).AsNumber(), 3);
    file.Recalculation().AddUserDefinedFunction(1, 1, std::make_unique<TTimesTen>());
    EXPECT_EQ(file.EvaluateUserDefinedFunction(u"TIMESTEN", {TCellValue(1.0), TCellValue(2.5)}).AsNumber(), 35);
    // Formulas of the workbook call it too.
    Formula(6, 1, u"=TIMESTEN(A1,1)");
    file.Recalc(true);
    EXPECT_EQ(Result(6, 1).AsNumber(), 40);
}

namespace {
// A function with a side effect: it writes a cell of the workbook it is evaluated in.
class TCellWriter : public TUserDefinedFunction {
public:
    explicit TCellWriter(TXlsFile& file) : TUserDefinedFunction(u"WRITECELL"), FFile(file) {}
    bool Evaluate(const std::vector<TCellValue>&, TCellValue& result) const override {
        FFile.SetCellValue(9, 9, TCellValue(1.0), -1);
        result = TCellValue(7.0);
        return true;
    }

private:
    TXlsFile& FFile;
};
} // namespace

TEST(XlsFileRecalcModes, CellWrittenDuringARecalculationInModeThree) {
    TXlsFile file;
    file.Recalculation().SetRecalcMode(TRecalcMode::OnEveryChange);
    LoadModelSheets(file, 1);
    file.Recalculation().AddUserDefinedFunction(1, 1, std::make_unique<TCellWriter>(file));
    // Each write recalculates at once; the write the formula makes from inside
    // that recalculation took the lock a second time and never returned before.
    file.SetCellValue(1, 1, TCellValue(TFormula::Create(u"=WRITECELL()")), -1);
    EXPECT_EQ(file.RecalcCell(1, 1, 1, false).AsNumber(), 7);
    EXPECT_EQ(file.GetCellValueNoXF(9, 9).AsNumber(), 1);
    EXPECT_FALSE(file.Recalculation().GetRecalculating());
}

TEST_F(XlsFileRecalc, SubtotalsLeaveOutTheRowsAFilterHides) {
    for (std::int32_t row = 2; row <= 6; ++row)
        file.SetCellValue(row, 1, TCellValue(static_cast<double>(row - 1)), -1); // A2:A6 = 1..5
    file.SetCellValue(8, 1, TCellValue(100.0), -1);
    file.SetRowHidden(4, true);
    file.SetRowHidden(8, true);
    Formula(1, 3, u"=SUBTOTAL(9,A2:A8)");
    Formula(2, 3, u"=SUBTOTAL(109,A2:A8)");
    Formula(3, 3, u"=AGGREGATE(9,4,A2:A8)");
    Formula(4, 3, u"=SUM(A2:A8)");
    // Without a filter a hidden row is only left out by the numbers from 101.
    file.Recalc(true);
    EXPECT_EQ(Result(1, 3).AsNumber(), 115);
    EXPECT_EQ(Result(2, 3).AsNumber(), 12);
    // A filter whose header is row 1 and list A1:A6 (as Excel's files give it). While it hides
    // nothing (no filter mode) a hidden row of it is hidden by hand and counts.
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    sheet.SetAutoFilterRange(0, TXlsCellRange::Create(0, 0, 5, 0));
    ASSERT_TRUE(file.HasAutoFilter());
    file.Recalc(true);
    EXPECT_EQ(Result(1, 3).AsNumber(), 115);
    // Filtering: row 4 is filtered out, row 8 (below the list) only hidden.
    sheet.SortAndFilter().FilterMode = true;
    file.Recalc(true);
    EXPECT_EQ(Result(1, 3).AsNumber(), 112);
    EXPECT_EQ(Result(2, 3).AsNumber(), 12);
    EXPECT_EQ(Result(3, 3).AsNumber(), 112);
    EXPECT_EQ(Result(4, 3).AsNumber(), 115);
    // One set through the header row alone covers the rows below it.
    file.SetAutoFilter(1, 1, 1);
    file.Recalc(true);
    EXPECT_EQ(Result(1, 3).AsNumber(), 12);
    file.RemoveAutoFilter();
    file.Recalc(true);
    EXPECT_EQ(Result(1, 3).AsNumber(), 115);
}

// LibreOffice's xls of three filled-down columns, each one shared formula: one reads the column
// left of A (IV in the xls grid), one the row below the last (row 1), one stays inside. Every
// cell keeps the result LibreOffice stored after a full recalculation.
TEST(XlsFileRecalcShared, SharedFormulasReadTheCellsOfTheXlsGrid) {
    TXlsFile file;
    file.OpenFileDefault(
        ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls" / "lo_wrapped_shared.xls").string()));
    struct Case {
        std::int32_t Row, Col;
        double Value;
    };
    const Case cases[] = {{1, 1, 20}, {2, 1, 40},      {3, 1, 60},      {1, 2, 21},     {2, 2, 41},
                          {3, 2, 61}, {65534, 5, 101}, {65535, 5, 102}, {65536, 5, 103}};
    file.Recalc(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Row << "," << c.Col);
        std::int32_t xf = 0;
        const TCellValue v = file.GetCellValue(c.Row, c.Col, xf);
        ASSERT_TRUE(v.IsFormula());
        EXPECT_EQ(TCellValue::FromSingleFormulaValue(v.AsFormula().Result).AsNumber(), c.Value);
    }
}
