/*
 * Tests the two levels of formula values: TSingleFormulaValue, one scalar tagged with a kind, and
 * TFormulaValue, which holds a scalar, a boxed single value or a shared two-dimensional array of
 * single values. The checks go from accessors, equality and text forms of single values to
 * conversions between the two levels, then to array lengths, sharing, comparison and conversion to
 * double. Checks that need a decimal comma set the culture through a scope object in a block of
 * their own.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/FormulaValue.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ValueTestHelpers.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::MessageOf;

namespace {

// Rows may differ in length, as nothing here pads them; {{1, 2}, {3, 4}} gives two rows of two
// numbers.
TFormulaValueArray2 Array(std::initializer_list<std::initializer_list<double>> rows) {
    auto values = std::make_shared<TFormulaValueRows>();
    for (const auto& row : rows) {
        values->emplace_back();
        for (double v : row)
            values->back().push_back(TSingleFormulaValue::CreateNumber(v));
    }
    return values;
}

} // namespace

// A typed accessor throws when the kind differs instead of converting, and the message names both
// kinds, the held one first.
TEST(SingleFormulaValue, AccessorsCheckTheKind) {
    const TSingleFormulaValue text = TSingleFormulaValue::CreateString(u"x");
    EXPECT_ENGINE_ERROR(text.AsNumber(), TEngineError::FormulaValueKindMismatch);
    EXPECT_EQ(MessageOf([&] { text.AsNumber(); }),
              u"Formula value is of type StringValue and should be of type Number");
    EXPECT_EQ(MessageOf([] { TSingleFormulaValue().AsBoolean(); }),
              u"Formula value is of type Empty and should be of type Boolean");
    EXPECT_EQ(TSingleFormulaValue::CreateError(42).AsError(), 42);
    EXPECT_TRUE(TSingleFormulaValue::CreateBoolean(true).AsBoolean());
    // The fraction is cut off towards zero, where rounding would give -3.
    EXPECT_EQ(TSingleFormulaValue::CreateNumber(-2.9).ToInt32(), -2);
    // 3000000000 is above 2147483647, the largest int32, and is refused rather than wrapped.
    EXPECT_ENGINE_ERROR(TSingleFormulaValue::CreateNumber(3e9).ToInt32(), TEngineError::RangeCheck);

    TSingleFormulaValue v = TSingleFormulaValue::CreateNumber(5);
    v.Empty(); // the kind goes, the number stays
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.Number(), 5);
    v.Clear();
    EXPECT_EQ(v.Number(), 0);
}

// Values are equal only when the kind and the content belonging to that kind agree. The order of a
// range's corners counts, as does its flag, and a number 1 differs from a date-time 1.
TEST(SingleFormulaValue, EqualityByKind) {
    const TAddress a1 = TAddress::Create(nullptr, 1, 1, 1);
    const TAddress b2 = TAddress::Create(nullptr, 1, 2, 2);
    EXPECT_EQ(TSingleFormulaValue::CreateCellRange(a1, b2, false), TSingleFormulaValue::CreateCellRange(a1, b2, false));
    EXPECT_FALSE(TSingleFormulaValue::CreateCellRange(a1, b2, false) ==
                 TSingleFormulaValue::CreateCellRange(b2, a1, false));
    EXPECT_FALSE(TSingleFormulaValue::CreateCellRange(a1, b2, false) ==
                 TSingleFormulaValue::CreateCellRange(a1, b2, true));
    EXPECT_FALSE(TSingleFormulaValue::CreateString(u"a") == TSingleFormulaValue::CreateString(u"A"));
    EXPECT_FALSE(TSingleFormulaValue::CreateNumber(1) == TSingleFormulaValue::CreateDateTime(1));
    // m1 starts Empty and m2 as the number 3. They must end up equal, so what a missing argument
    // held before has no part in the comparison.
    TSingleFormulaValue m1, m2 = TSingleFormulaValue::CreateNumber(3);
    m1.SetMissingArg();
    m2.SetMissingArg();
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(TSingleFormulaValue::CreateAverage({6, 4}), TSingleFormulaValue::CreateAverage({6, 4}));
    EXPECT_FALSE(TSingleFormulaValue::CreateAverage({6, 4}) == TSingleFormulaValue::CreateAverage({6, 3}));
}

TEST(SingleFormulaValue, TextForms) {
    EXPECT_EQ(TSingleFormulaValue::CreateBoolean(true).ToString(), u"TRUE");
    EXPECT_EQ(TSingleFormulaValue::CreateError(7).ToString(), u"#DIV/0!");
    // An average shows its first number divided by its second: 6 / 4 gives 1.5, and a zero divisor
    // gives the error text rather than an exception.
    EXPECT_EQ(TSingleFormulaValue::CreateAverage({6, 0}).ToString(), u"#DIV/0!");
    EXPECT_EQ(TSingleFormulaValue::CreateAverage({6, 4}).ToString(), u"1.5");
    EXPECT_EQ(TSingleFormulaValue().ToString(), u"");
    {
        // The three checks must stay inside the lifetime of de, which bounds the German culture.
        sorvelin::engine::test::TCultureScope de(u"de-DE");
        ASSERT_TRUE(de.Ok());
        EXPECT_EQ(TSingleFormulaValue::CreateAverage({6, 4}).ToString(), u"1,5");
        EXPECT_EQ(TSingleFormulaValue::CreateNumber(2.25).ToString(), u"2,25");
        EXPECT_EQ(TSingleFormulaValue::CreateNumber(2.25).ToStringInvariant(), u"2.25");
    }

    sorvelin::engine::test::TFontTableStub wb;
    wb.SheetNames = {u"Data", u"My Sheet"};
    // TAddress takes sheet, row, column, with sheets counted from 1: 1, 2, 3 is C2 on Data. In the
    // next address column 28 is AB, as 28 = 26 + 2.
    const TAddress a = TAddress::Create(&wb, 1, 2, 3);
    const TAddress b = TAddress::Create(&wb, 2, 4, 28);
    EXPECT_EQ(TSingleFormulaValue::CreateCellAddress(a).ToString(), u"Data!C2");
    const auto corners = std::make_shared<const TAddressList>(TAddressList{a, b, a, a});
    // With true the list is read two by two as range corners, so four addresses give two ranges;
    // with false each stands alone.
    EXPECT_EQ(TSingleFormulaValue::CreateFromAddresses(corners, true).ToString(),
              u"Data!C2:'My Sheet'!AB4, Data!C2:Data!C2");
    EXPECT_EQ(TSingleFormulaValue::CreateFromAddresses(corners, false).ToString(),
              u"Data!C2, 'My Sheet'!AB4, Data!C2, Data!C2");
    // After the two sheets the range takes column before row, the reverse of TAddress: 2, 5, 4, 9
    // means B5 to D9.
    const TSingleFormulaValue r3 = TSingleFormulaValue::CreateRange3D(TXls3DRange::Create(1, 3, 2, 5, 4, 9));
    EXPECT_EQ(r3.ToString(), u"[1:3!B5:D9");
    EXPECT_EQ(r3.AsRange3D(), TXls3DRange::Create(1, 3, 2, 5, 4, 9));
}

// AsNumber does not parse text or turn a boolean into a number. An array stands in for a scalar
// only when it holds a single element: {{4}} reads as 4, while {{4, 5}} is an error.
TEST(FormulaValue, ScalarsBoxedValuesAndArrays) {
    EXPECT_ENGINE_ERROR(TFormulaValue::CreateString(u"1").AsNumber(), TEngineError::FormulaValueWrongType);
    EXPECT_EQ(MessageOf([] { TFormulaValue::CreateString(u"1").AsNumber(); }), u"Wrong formula type.");
    EXPECT_EQ(MessageOf([] { TFormulaValue::CreateBoolean(true).AsNumber(); }), u"Wrong formula type.");
    EXPECT_EQ(TFormulaValue::CreateString(u"abc").AsString(), u"abc");
    EXPECT_EQ(TFormulaValue::CreateArray(Array({{4}})).AsNumber(), 4);
    EXPECT_ENGINE_ERROR(TFormulaValue::CreateArray(Array({{4, 5}})).AsNumber(), TEngineError::FormulaValueIsArray);
    EXPECT_EQ(MessageOf([] {
                  TFormulaValue::CreateArray(Array({{4, 5}})).AsNumber();
              }),
              u"Formula value is an array. Expecting simple type.");
    // The one element is a string, so the error comes from the element's own kind check, not from
    // the outer value as with CreateString.
    EXPECT_ENGINE_ERROR(
        TFormulaValue::CreateArray(std::make_shared<TFormulaValueRows>(1, TFormulaValueRow{u"t"})).AsNumber(),
        TEngineError::FormulaValueKindMismatch);

    // An empty value has no array, whereas a scalar is wrapped in a 1 x 1 array.
    EXPECT_EQ(TFormulaValue::Empty().ToArray(), nullptr);
    const TFormulaValueArray2 three = TFormulaValue(3.0).ToArray();
    ASSERT_EQ(FormulaValueArrayGetLength(three, 0), 1);
    ASSERT_EQ(FormulaValueArrayGetLength(three, 1), 1);
    EXPECT_EQ((*three)[0][0].AsNumber(), 3);
    EXPECT_EQ(TFormulaValue::CreateArray(Array({{1, 2, 3}})).ToString(), u"{(1, 2, 3)}");
    EXPECT_EQ(TFormulaValue::CreateArray(Array({{1, 2}, {3, 4}})).ToString(), u"{(1, 2), (3, 4)}");
    EXPECT_EQ(TFormulaValue::CreateString(u"x").ToString(), u"x");

    // The round trip through a single value keeps every scalar kind.
    for (const TFormulaValue& v : {TFormulaValue(2.5), TFormulaValue(true), TFormulaValue::CreateError(15),
                                   TFormulaValue::CreateDateTime(3), TFormulaValue::MissingArg(), TFormulaValue()}) {
        EXPECT_EQ(TFormulaValue::FromSingle(v.ToSingle()), v);
        EXPECT_EQ(TFormulaValue::FromSingle(v.ToSingle()).Kind(), v.Kind());
    }
    // A string is held as a boxed single value, not as one of the scalar kinds, which is why
    // ScalarToSingle throws for it.
    EXPECT_EQ(TFormulaValue::FromSingle(u"s").Kind(), TFormulaValue::KindBoxed);
    EXPECT_ENGINE_ERROR(TFormulaValue::CreateString(u"s").ScalarToSingle(), TEngineError::FormulaValueInternalError);

    EXPECT_TRUE(TFormulaValue::MissingArg().HasValue());
    EXPECT_FALSE(TFormulaValue::MissingArg().IsEmpty());
    EXPECT_TRUE(TFormulaValue::CreateArray(nullptr).IsEmpty());
    EXPECT_TRUE(TFormulaValue::CreateString(u"s").IsString());
    EXPECT_FALSE(TFormulaValue::CreateString(u"s").IsNumber());
}

TEST(FormulaValue, Lengths) {
    EXPECT_EQ(TFormulaValue(1.0).GetLength(0), 1);
    EXPECT_EQ(TFormulaValue(1.0).GetLength(7), 1); // a scalar answers without checking
    // An array with no rows also measures 1 x 1 and does not count as an array, yet unlike a
    // scalar it still checks the dimension.
    const TFormulaValue noRows = TFormulaValue::CreateArray(std::make_shared<TFormulaValueRows>());
    EXPECT_EQ(noRows.GetLength(0), 1);
    EXPECT_EQ(noRows.GetLength(1), 1);
    EXPECT_FALSE(noRows.IsArray());
    EXPECT_ENGINE_ERROR(noRows.GetLength(2), TEngineError::FormulaValueDimensionInvalid);
    const TFormulaValue grid = TFormulaValue::CreateArrayOfSize(2, 3);
    EXPECT_EQ(grid.GetLength(0), 2);
    EXPECT_EQ(grid.GetLength(1), 3);
    // Indices start at 0, so (1, 2) is the last cell of a 2 x 3 grid and row 2 is already outside.
    EXPECT_TRUE(grid.GetItem(1, 2).IsEmpty());
    EXPECT_ENGINE_ERROR(grid.GetItem(2, 0), TEngineError::RangeCheck);

    // A null array has 1 row and 0 columns here, and the dimension is checked even for null.
    EXPECT_EQ(FormulaValueArrayGetLength(nullptr, 0), 1);
    EXPECT_EQ(FormulaValueArrayGetLength(nullptr, 1), 0);
    EXPECT_ENGINE_ERROR(FormulaValueArrayGetLength(nullptr, -1), TEngineError::FormulaValueDimensionInvalid);
}

// Copying a TFormulaValue shares the array, so a write through a shows in b. Code that needs cells
// of its own must use FormulaValueArrayCopy.
TEST(FormulaValue, ArraysAreSharedByCopiesButNotByArrayCopy) {
    TFormulaValue a = TFormulaValue::CreateArrayOfSize(1, 2);
    const TFormulaValue b = a;
    a.SetItem(0, 1, 7.0);
    EXPECT_EQ(b.GetItem(0, 1).AsNumber(), 7);

    TFormulaValueArray2 copy;
    FormulaValueArrayCopy(a.Values(), copy);
    (*copy)[0][1] = TSingleFormulaValue::CreateNumber(8);
    EXPECT_EQ(a.GetItem(0, 1).AsNumber(), 7);
    EXPECT_ENGINE_ERROR(a.SetItem(3, 0, 1.0), TEngineError::RangeCheck);

    // A scalar set at (0, 0) becomes that value.
    TFormulaValue s = 1.0;
    s.SetItem(0, 0, u"t");
    EXPECT_TRUE(s.IsString());
}

// Shape counts as well as content: {{1, 2}} differs from {{1}, {2}} though the numbers match. An
// array holding one Empty cell equals both an empty value and a null array.
TEST(FormulaValue, Equality) {
    struct Case {
        TFormulaValue a, b;
        bool equal;
    } cases[] = {
        {TFormulaValue(1.0), TFormulaValue(int32_t{1}), true},
        {TFormulaValue(1.0), TFormulaValue(true), false},
        {TFormulaValue::CreateArray(Array({{1, 2}})), TFormulaValue::CreateArray(Array({{1, 2}})), true},
        {TFormulaValue::CreateArray(Array({{1, 2}})), TFormulaValue::CreateArray(Array({{1}, {2}})), false},
        {TFormulaValue::CreateArrayOfSize(1, 1), TFormulaValue(), true},
        {TFormulaValue::CreateArrayOfSize(1, 1), TFormulaValue::CreateArray(nullptr), true},
        {TFormulaValue::CreateArray(Array({{1}})), TFormulaValue::CreateArray(nullptr), false},
        // An array whose first row is empty has no top-left element to be Empty.
        {TFormulaValue::CreateArrayOfSize(1, 0), TFormulaValue(), false},
        {TFormulaValue::CreateString(u"a"), TFormulaValue::CreateString(u"a"), true},
        {TFormulaValue::CreateString(u"a"), TFormulaValue::CreateString(u"b"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TFormulaValue::Equals(c.a, c.b), c.equal)
            << ToUtf8(c.a.ToString()) << " / " << ToUtf8(c.b.ToString());
        EXPECT_EQ(TFormulaValue::NotEquals(c.a, c.b), !c.equal);
    }
}

// Reports by its result, without throwing, whether a number could be had. Text is parsed by the
// current culture, true gives 1 and a missing argument 0, while a date-time is refused. d is
// shared by the calls, so each expected number differs from the one checked before it.
TEST(FormulaValue, TryToDouble) {
    double d = -1;
    EXPECT_TRUE(TFormulaValue::CreateString(u"1.5").TryToDouble(d, false));
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(TFormulaValue::CreateString(u"1,234.5").TryToDouble(d, false));
    EXPECT_EQ(d, 1234.5);
    EXPECT_FALSE(TFormulaValue::CreateString(u"abc").TryToDouble(d, false));
    EXPECT_TRUE(TFormulaValue(true).TryToDouble(d, false));
    EXPECT_EQ(d, 1);
    EXPECT_TRUE(TFormulaValue::MissingArg().TryToDouble(d, false));
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(TFormulaValue::CreateDateTime(5).TryToDouble(d, false));
    // The last argument decides whether a 1 x 1 array may give its element: false refuses {{2}},
    // true yields 2.
    EXPECT_FALSE(TFormulaValue::CreateArray(Array({{2}})).TryToDouble(d, false));
    EXPECT_TRUE(TFormulaValue::CreateArray(Array({{2}})).TryToDouble(d, true));
    EXPECT_EQ(d, 2);
    {
        sorvelin::engine::test::TCultureScope de(u"de-DE");
        ASSERT_TRUE(de.Ok());
        EXPECT_TRUE(TFormulaValue::CreateString(u"1,5").TryToDouble(d, false));
        EXPECT_EQ(d, 1.5);
    }
}
