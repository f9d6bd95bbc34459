// Recalculation through the workbook object over its model: the modes, values
// read across cells and sheets, circular references and unknown functions
// collected, array formulas and precision as displayed.
#include <gtest/gtest.h>

#include "engine/api/RecalcEntry.h"
#include "engine/formats/DvrFormat.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/UnsupportedFormula.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/engine/api/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::LoadSheets;

namespace {

class XlsFileRecalc : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
        LoadSheets(file, 2);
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
    file.NeedsRecalc = false;
    file.Recalc(false); // nothing changed since: nothing evaluated
    EXPECT_FALSE(file.NeedsRecalc);
    file.SetCellValue(1, 1, TCellValue(3.0), -1);
    EXPECT_TRUE(file.NeedsRecalc);
    file.Recalc(false);
    EXPECT_FALSE(file.NeedsRecalc);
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
    file.Workbook().Sheets().GetItem(0).Cells().AssignValue(
        0, 4, 0, TCellValue(TFormula::CreateWithSpan(u"{={1;2;3}}", {}, TFormulaSpan::Create(3, 3, true))));
    file.Recalc(true);
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t col = 5; col <= 7; ++col)
            EXPECT_EQ(Result(row, col).AsNumber(), row) << row << "," << col;

    file.Workbook().Globals().PrecisionAsDisplayed = true;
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
