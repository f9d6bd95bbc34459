/*
 * Checks how cell values and formula results are reduced to plain values. Dates become serial
 * numbers in the date system chosen by the flag, a formula gives way to its cached result, and an
 * array to its top-left item. A second test splits a value into kind, error code and number.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/ValueNormalizers.h"

using namespace sorvelin::engine;

TEST(ValueNormalizers, DatesBecomeSerialsAndFormulasTheirResult) {
    TDateTime d;
    ASSERT_TRUE(TryEncodeDate(1900, 2, 28, d));
    // In the 1900 system January 1 is day 1, so February 28 is 31 + 28 = 59.
    EXPECT_EQ(NormalizeCellValue(TCellValue::CreateDateTime(d), false), TCellValue(59.0));
    ASSERT_TRUE(TryEncodeDate(1904, 1, 2, d));
    // The 1904 system counts January 1, 1904 as day 0, so the next day is 1.
    EXPECT_EQ(NormalizeCellValue(TCellValue::CreateDateTime(d), true), TCellValue(1.0));
    const auto formula = TCellValue::CreateFormula(TFormula::CreateWithResult(u"=1+1", TSingleFormulaValue(2.0)));
    EXPECT_EQ(NormalizeCellValue(formula, false), TCellValue(2.0));
    EXPECT_EQ(NormalizeCellValue(TCellValue(u"x"), false), TCellValue(u"x"));

    EXPECT_EQ(NormalizeSingleFormulaValue(TSingleFormulaValue::CreateDateTime(d), true).Number(), 1.0);
    EXPECT_TRUE(NormalizeFormulaValueArray(TFormulaValue::MissingArg(), false).IsNumber());
    auto array = TFormulaValue::CreateArrayOfSize(2, 2);
    array.SetItem(0, 0, TSingleFormulaValue(u"top-left"));
    EXPECT_EQ(NormalizeFormulaValueArray(array, false).AsString(), u"top-left");
    EXPECT_TRUE(NormalizeFormulaValueArray(TFormulaValue::CreateArrayOfSize(0, 0), false).IsEmpty());
}

TEST(ValueNormalizers, ResultParts) {
    struct Case {
        TCellValue value;
        TCellValueKind kind;
        // 255 stands for "no error" with the other kinds. The number of a text only tells whether
        // it has characters: 0 for empty, 1 otherwise.
        int32_t error;
        double number;
    } cases[] = {
        {TCellValue(2.5), TCellValueKind::Number, 255, 2.5},
        {TCellValue::CreateError(7), TCellValueKind::Error, 7, 0},
        {TCellValue(true), TCellValueKind::Boolean, 255, 1},
        {TCellValue(u""), TCellValueKind::StringValue, 255, 0},
        {TCellValue(u"a"), TCellValueKind::StringValue, 255, 1},
        {TCellValue(), TCellValueKind::Empty, 255, 0},
    };
    for (const auto& c : cases) {
        TCellValueKind kind;
        int32_t error;
        EXPECT_EQ(CellValueToResultParts(c.value, kind, error), c.number);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(error, c.error);
    }
}
