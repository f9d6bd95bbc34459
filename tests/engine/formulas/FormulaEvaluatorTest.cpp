// The formula evaluator: operators with their coercions and errors, references
// (ranges, 3-D, names, implicit intersection, reference operators), array
// broadcasting, unsupported elements, and what a formula cell stores when it
// calculates (circular references, array elements, precision as displayed).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/formulas/eval/EvalCoerce.h"
#include "tests/support/EvalTestBook.h"

namespace sorvelin::engine::test {
namespace {

std::u16string Show(const TEvalValue& v) {
    switch (v.Kind) {
    case TEvalKind::Number:
        return EvalNumberToText(v.Num);
    case TEvalKind::Text:
        return u"\"" + std::u16string(v.Str) + u"\"";
    case TEvalKind::Bool:
        return v.Num != 0 ? u"TRUE" : u"FALSE";
    case TEvalKind::Error:
        return std::u16string(EvalErrorText(v.Err));
    case TEvalKind::Empty:
        return u"(empty)";
    default:
        return u"(other)";
    }
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class FormulaEvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A1:A3 = 1, 2, 3; B1 = "5"; B2 = TRUE; B3 = "abc"; C1 = #DIV/0!; D1 empty.
        Book.Set(1, 0, 0, 1.0);
        Book.Set(1, 1, 0, 2.0);
        Book.Set(1, 2, 0, 3.0);
        Book.Set(1, 0, 1, u"5");
        Book.Set(1, 1, 1, true);
        Book.Set(1, 2, 1, u"abc");
        Book.Set(1, 0, 2, TCellValue::CreateError(7));
        Book.Set(2, 0, 0, 10.0);
        Book.Set(3, 0, 0, 20.0);
    }
    std::string Eval(const std::u16string& text, std::int32_t row = 0, std::int32_t col = 5) {
        return Utf8(Show(Book.Evaluate(text, 1, row, col)));
    }
    TEvalTestBook Book;
};

TEST_F(FormulaEvaluatorTest, OperatorsCoerceAndPropagateErrors) {
    const struct {
        const char16_t* Formula;
        const char* Expected;
    } cases[] = {
        {u"=A1*2+A2", "4"},
        {u"=B1+1", "6"},       // number text in a cell counts in arithmetic
        {u"=B2+1", "2"},       // TRUE is 1
        {u"=B3+1", "#VALUE!"}, // other text is not a number
        {u"=D1+1", "1"},       // empty is 0
        {u"=C1+1", "#DIV/0!"}, // errors pass through
        {u"=1/0", "#DIV/0!"},
        {u"=0^0", "#NUM!"},
        {u"=-2^2", "4"}, // negation binds tighter than power
        {u"=2^-1", "0.5"},
        {u"=50%", "0.5"},
        {u"=\"a\"&1&TRUE", "\"a1TRUE\""},
        {u"=1/3&\"\"", "\"0.333333333333333\""},
        {u"=\"abc\"=\"ABC\"", "TRUE"}, // comparison ignores case
        {u"=\"a\"<1", "FALSE"},        // numbers sort before text
        {u"=TRUE>\"z\"", "TRUE"},      // booleans after text
        {u"=D1=0", "TRUE"},
        {u"=D1=\"\"", "TRUE"},
        {u"=#N/A=1", "#N/A"},
        {u"=1E308*10", "#NUM!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Formula), c.Expected) << Utf8(c.Formula);
}

TEST_F(FormulaEvaluatorTest, ReferencesNamesAndReferenceOperators) {
    Book.AddName(u"Three", u"=Sheet1!$A$3");
    Book.AddName(u"Both", u"=Sheet1!$A$1:$A$2");
    Book.AddName(u"Loop", u"=Loop+1");
    const struct {
        const char16_t* Formula;
        std::int32_t Row;
        const char* Expected;
    } cases[] = {
        {u"=SUM(A1:A3)", 0, "6"},
        {u"=SUM(Sheet1:Sheet3!A1)", 0, "31"}, // 3-D reference over three sheets
        {u"=Sheet2!A1*2", 0, "20"},
        {u"=Three*2", 0, "6"},
        {u"=SUM(Both)", 0, "3"},
        {u"=A1:A3", 1, "2"},            // implicit intersection with the formula's row
        {u"=A1:A3", 5, "#VALUE!"},      // no row in common
        {u"=SUM(A1:A3 A2:B2)", 0, "2"}, // intersection
        {u"=SUM(A1:A1 B2:B2)", 0, "#NULL!"},
        {u"=SUM((A1,A3))", 0, "4"},  // union
        {u"=SUM(A1:A2:A3)", 0, "6"}, // range operator
        {u"=Loop", 0, "#REF!"},      // a name that refers to itself
        {u"=ROWS(A:A)", 0, "1048576"},
        {u"=SUM(A:A)", 0, "6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Formula, c.Row), c.Expected) << Utf8(c.Formula);
}

TEST_F(FormulaEvaluatorTest, ArraysBroadcast) {
    const struct {
        const char16_t* Formula;
        const char* Expected;
    } cases[] = {
        {u"=SUMPRODUCT(A1:A3*{1;2;3})", "14"},      {u"=SUMPRODUCT((A1:A3>1)*A1:A3)", "5"},
        {u"=SUM({1,2;3,4}*{10,100})", "640"},       // a row repeats down
        {u"=INDEX({1,2,3}+{1;2},2,3)", "5"},        // row + column give a grid
        {u"=INDEX({1,2;3,4}+{1,2,3},1,3)", "#N/A"}, // beyond the shorter array
        {u"=SUM(LEN({\"a\",\"bb\"}))", "3"},        // scalar functions map over arrays
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Formula), c.Expected) << Utf8(c.Formula);
}

TEST_F(FormulaEvaluatorTest, ArraysOfOneEvaluationAreBounded) {
    Book.State.ArrayBudget = 100; // 40 values read and 40 products fit, 60 and 60 do not
    EXPECT_EQ(Eval(u"=SUMPRODUCT(A1:A40*0)"), "0");
    EXPECT_EQ(Eval(u"=SUMPRODUCT(A1:A60*0)"), "#NUM!");
    EXPECT_EQ(Eval(u"=1+1"), "2"); // the next evaluation starts afresh
}

TEST_F(FormulaEvaluatorTest, ArrayFormulaCellsTakeTheirElement) {
    // A 3 x 1 result over 3 x 3 cells repeats its column; a 2 x 3 result gives #N/A in row 3.
    Book.SetArrayFormula(1, 10, 0, 3, 3, u"={1;2;3}");
    Book.SetArrayFormula(1, 20, 0, 3, 3, u"={1,2,3;4,5,6}");
    Book.SetArrayFormula(1, 30, 0, 3, 1, u"=A1:A3*10");
    // Texts of a block's result outlive the evaluation that made them.
    Book.SetArrayFormula(1, 40, 0, 1, 3, u"={\"ab\",\"cd\"}&\"!\"");
    Book.Recalculate();
    EXPECT_EQ(Book.Value(1, 40, 0).ToString(), u"ab!");
    EXPECT_EQ(Book.Value(1, 40, 1).ToString(), u"cd!");
    EXPECT_EQ(Book.Value(1, 40, 2).AsError(), 42);
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(Book.Value(1, 10 + r, c).AsNumber(), r + 1);
            const TCellValue v = Book.Value(1, 20 + r, c);
            if (r < 2)
                EXPECT_EQ(v.AsNumber(), r * 3 + c + 1);
            else
                EXPECT_EQ(v.AsError(), 42);
        }
    EXPECT_EQ(Book.Value(1, 32, 0).AsNumber(), 30);
}

TEST_F(FormulaEvaluatorTest, SubtotalsSkipSubtotalsAndHiddenRows) {
    // A4 holds a subtotal of A1:A3; A5 a plain sum. Row 2 is hidden.
    Book.SetFormula(1, 3, 0, u"=SUBTOTAL(9,A1:A3)");
    Book.SetFormula(1, 4, 0, u"=SUM(A1:A3)");
    Book.HiddenRows = {{1, 1}};
    EXPECT_EQ(Eval(u"=SUBTOTAL(9,A1:A5)"), "12");   // 1 + 2 + 3 + 6, the subtotal skipped
    EXPECT_EQ(Eval(u"=SUBTOTAL(109,A1:A5)"), "10"); // and the hidden row
    EXPECT_EQ(Eval(u"=AGGREGATE(9,3,A1:A5)"), "10");
    EXPECT_EQ(Eval(u"=SUM(A1:A5)"), "18");
}

TEST_F(FormulaEvaluatorTest, CircularReferenceGivesRefAndOneReport) {
    Book.SetFormula(1, 0, 10, u"=K1+1");
    Book.SetFormula(1, 0, 11, u"=L1+M1");
    Book.SetFormula(1, 0, 12, u"=L1");
    Book.Recalculate();
    EXPECT_EQ(Book.Value(1, 0, 10).AsError(), 23);
    std::int32_t kind3 = 0;
    for (const auto& [kind, name] : Book.Reported)
        kind3 += kind == 3;
    EXPECT_EQ(kind3, 2); // K1 on itself, L1 through M1
    EXPECT_TRUE(Book.State.CircularReference);

    TEvalTestBook iterating;
    iterating.Iterate = true;
    iterating.SetFormula(1, 0, 0, u"=A1+1");
    iterating.Recalculate();
    EXPECT_TRUE(iterating.Reported.empty());
}

TEST_F(FormulaEvaluatorTest, UnsupportedElementsAreReportedAndKeepTheirResults) {
    Book.AddsUnknownNames = true;
    Book.SetFormula(1, 5, 0, u"=1+NOSUCHFUNCTION(2)");
    Book.SetFormula(1, 6, 0, u"=CELL(\"width\",A1)");
    Book.Cells[{1, 6, 0}].Value = 8.0;
    Book.Recalculate();
    EXPECT_TRUE(Book.Value(1, 5, 0).IsEmpty());
    EXPECT_EQ(Book.Value(1, 6, 0).AsNumber(), 8);
    ASSERT_EQ(Book.Reported.size(), 2u);
    EXPECT_EQ(Book.Reported[0], std::make_pair(1, std::u16string(u"NOSUCHFUNCTION")));
    EXPECT_EQ(Book.Reported[1], std::make_pair(1, std::u16string(u"CELL")));
}

TEST_F(FormulaEvaluatorTest, StoredResults) {
    // Precision as displayed rounds to the decimals the format shows, percent adding two.
    const struct {
        double Value;
        const char16_t* Format;
        double Stored;
    } rounding[] = {
        {0.12345, u"0.0%", 0.123}, {2.5, u"#,##0", 3}, {-2.5, u"#,##0", -3},     {1.23456, u"", 1.23456},
        {2.675, u"0.00", 2.68},    {-1.5, u"0;0", -2}, {1.26, u"General", 1.26},
    };
    for (const auto& c : rounding)
        EXPECT_EQ(RoundToDisplayedPrecision(c.Value, c.Format).AsNumber(), c.Stored) << Utf8(c.Format);
    EXPECT_EQ(RoundToDisplayedPrecision(-1, u"[>0]0").ToString(), std::u16string(19, u'#'));

    Book.PrecisionAsDisplayed = true;
    Book.SetFormula(1, 5, 0, u"=A1/8");
    Book.Cells[{1, 5, 0}].Format = u"0.0";
    Book.SetFormula(1, 6, 0, u"=D1");    // an empty cell stores 0
    Book.SetFormula(1, 7, 0, u"=A1:A3"); // a range read from outside its rows
    Book.Recalculate();
    EXPECT_EQ(Book.Value(1, 5, 0).AsNumber(), 0.1);
    EXPECT_EQ(Book.Value(1, 6, 0).AsNumber(), 0);
    EXPECT_EQ(Book.Value(1, 7, 0).AsError(), 15);
}

TEST(FormulaCalculationTest, WhatIfKeyKeepsDataForTheSameTable) {
    std::unique_ptr<TWhatIfData> data;
    SetWhatIfKey(data, 1, 2, 3);
    ASSERT_TRUE(data);
    data->Calculated = true;
    SetWhatIfKey(data, 1, 2, 3);
    EXPECT_TRUE(data->Calculated);
    SetWhatIfKey(data, 1, 2, 4);
    EXPECT_FALSE(data->Calculated);
    SetWhatIfKey(data, 0, 2, 4);
    EXPECT_FALSE(data);
}

TEST(FormulaCalculationTest, ArrayElementsAndReduction) {
    TEvalArray arr;
    arr.Rows = 1;
    arr.Cols = 2;
    arr.Items = {TEvalValue::Number(1), TEvalValue::Number(2)};
    const TEvalValue v = TEvalValue::ArrayOf(&arr);
    EXPECT_EQ(ArrayElementAt(v, 1, 1).Num, 2); // one row repeats for every row
    EXPECT_TRUE(ArrayElementAt(v, 0, 2).IsError());
    EXPECT_TRUE(ArrayElementAt(v, -1, 0).IsError());
    EXPECT_EQ(ResultToCellValue(TEvalValue::Number(NAN)).AsError(), 36);
    EXPECT_EQ(ResultToCellValue(TEvalValue::Missing()).AsNumber(), 0);
}

} // namespace
} // namespace sorvelin::engine::test
