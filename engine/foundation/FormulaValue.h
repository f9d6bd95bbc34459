#pragma once
// Values that formulas produce and hold. TSingleFormulaValue is one value: empty,
// number, date-time, text, boolean, error, missing argument, cell addresses, a
// 3-D range or an average under way. TFormulaValue is a formula's result: one
// scalar, or a 2-D array of single values. Both copy cheaply: the text is shared
// and never changed in place; address lists and arrays are shared by reference,
// so SetItem on one copy of an array value is seen by every copy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/Address.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TDevuRerFormatSettings;

enum class TFormulaValueKind : int32_t {
    Empty = 0,
    Number = 1,
    DateTime = 2,
    StringValue = 3,
    Boolean = 4,
    Error = 5,
    MissingArg = 6,
    CellAddress = 7,
    CellRange = 8,
    Range3D = 9,
    Average = 10
};

// "Empty", "Number", ... as messages print them.
const char16_t* FormulaValueKindName(TFormulaValueKind kind);

struct TAverageValue {
    double Sum = 0;
    int64_t Count = 0;

    static TAverageValue Create(double sum, int64_t count) { return TAverageValue{sum, count}; }
    // Sum / Count as a number, "#DIV/0!" when Count is 0.
    std::u16string ToString() const;
    std::u16string ToStringInvariant() const;
    friend bool operator==(const TAverageValue&, const TAverageValue&) = default;
};

using TAddressList = std::vector<TAddress>;
using TAddressArray = std::shared_ptr<const TAddressList>;

// Writes the addresses as A1 texts with their sheet names; with isRange ":" joins
// the two corners of each pair and ", " the pairs.
std::u16string AddressListToString(const TAddressList& addresses, bool isRange);

class TSingleFormulaValue {
public:
    TSingleFormulaValue() = default;
    // The implicit conversions.
    TSingleFormulaValue(double value) : FKind(TFormulaValueKind::Number), FNumber(value) {}
    TSingleFormulaValue(int32_t value) : TSingleFormulaValue(static_cast<double>(value)) {}
    TSingleFormulaValue(bool value) : FKind(TFormulaValueKind::Boolean), FNumber(value ? 1.0 : 0.0) {}
    TSingleFormulaValue(std::u16string text);
    TSingleFormulaValue(const char16_t* text) : TSingleFormulaValue(std::u16string(text)) {}
    TSingleFormulaValue(const TAddress& address) { *this = CreateCellAddress(address); }
    TSingleFormulaValue(const TAverageValue& average) { *this = CreateAverage(average); }

    static TSingleFormulaValue CreateNumber(double value) { return TSingleFormulaValue(value); }
    static TSingleFormulaValue CreateNumberFromInt64(int64_t value) {
        return TSingleFormulaValue(static_cast<double>(value));
    }
    static TSingleFormulaValue CreateDateTime(double dateTime);
    static TSingleFormulaValue CreateString(std::u16string text) { return TSingleFormulaValue(std::move(text)); }
    static TSingleFormulaValue CreateBoolean(bool value) { return TSingleFormulaValue(value); }
    static TSingleFormulaValue CreateError(int32_t code);
    static TSingleFormulaValue CreateCellAddress(const TAddress& address);
    // Kind CellRange when isRange, else CellAddress.
    static TSingleFormulaValue CreateCellRange(const TAddress& first, const TAddress& second, bool isRange);
    // Shares the given array.
    static TSingleFormulaValue CreateFromAddresses(TAddressArray addresses, bool isRange);
    static TSingleFormulaValue CreateRange3D(const TXls3DRange& range);
    static TSingleFormulaValue CreateAverage(const TAverageValue& average);

    // Sets the kind only; the other fields stay.
    void Empty() { FKind = TFormulaValueKind::Empty; }
    void SetMissingArg() { FKind = TFormulaValueKind::MissingArg; }
    // Resets every field.
    void Clear() { *this = TSingleFormulaValue(); }

    TFormulaValueKind Kind() const { return FKind; }
    double Number() const { return FNumber; }
    const std::u16string& Text() const;
    const TAddressArray& Addresses() const { return FAddresses; }
    int64_t Count() const { return FCount; }

    bool IsEmpty() const { return FKind == TFormulaValueKind::Empty; }
    bool HasValue() const { return FKind != TFormulaValueKind::Empty; }
    bool IsNumber() const { return FKind == TFormulaValueKind::Number; }
    bool IsDateTime() const { return FKind == TFormulaValueKind::DateTime; }
    bool IsString() const { return FKind == TFormulaValueKind::StringValue; }
    bool IsBoolean() const { return FKind == TFormulaValueKind::Boolean; }
    bool IsError() const { return FKind == TFormulaValueKind::Error; }
    bool IsMissingArg() const { return FKind == TFormulaValueKind::MissingArg; }
    bool IsCellAddress() const { return FKind == TFormulaValueKind::CellAddress; }
    bool IsCellRange() const { return FKind == TFormulaValueKind::CellRange; }
    bool IsRange3D() const { return FKind == TFormulaValueKind::Range3D; }
    bool IsAverage() const { return FKind == TFormulaValueKind::Average; }

    // Each checks the kind first and raises the wrong-type error for another kind.
    double AsNumber() const;
    double AsDateTime() const;
    const std::u16string& AsString() const;
    bool AsBoolean() const;
    // Rounded to an integer.
    int32_t AsError() const;
    const TAddressArray& AsCellAddress() const;
    const TAddressArray& AsCellRange() const;
    // Range error with fewer than two addresses.
    TXls3DRange AsRange3D() const;
    TAverageValue AsAverage() const;
    // AsNumber truncated towards zero; range error outside int32.
    int32_t ToInt32() const;

    explicit operator double() const { return AsNumber(); }
    explicit operator bool() const { return AsBoolean(); }
    explicit operator std::u16string() const { return AsString(); }

    static bool Equals(const TSingleFormulaValue& a, const TSingleFormulaValue& b);
    static bool NotEquals(const TSingleFormulaValue& a, const TSingleFormulaValue& b) { return !Equals(a, b); }
    friend bool operator==(const TSingleFormulaValue& a, const TSingleFormulaValue& b) { return Equals(a, b); }

    // Text with the current format settings, or the invariant ones.
    std::u16string ToString() const;
    std::u16string ToStringInvariant() const;
    // The A1 text of the addresses of a CellAddress value.
    std::u16string CellAddressToString() const;

    [[noreturn]] static void RaiseWrongType(TFormulaValueKind actual, TFormulaValueKind expected);

private:
    void CheckKind(TFormulaValueKind expected) const {
        if (FKind != expected) RaiseWrongType(FKind, expected);
    }
    std::u16string ToStringWith(bool invariant) const;

    TFormulaValueKind FKind = TFormulaValueKind::Empty;
    double FNumber = 0;
    std::shared_ptr<const std::u16string> FText; // null for the empty text
    TAddressArray FAddresses;
    int64_t FCount = 0;
};

using TFormulaValueRow = std::vector<TSingleFormulaValue>;
using TFormulaValueRows = std::vector<TFormulaValueRow>;
// Rows of single values, [row][column]; rectangular, the column count taken from
// row 0. Null and an array without rows are the same.
using TFormulaValueArray2 = std::shared_ptr<TFormulaValueRows>;

// Dimension 0: the row count, at least 1; dimension 1: 0 without rows, else the
// length of row 0. Any other dimension raises.
int32_t FormulaValueArrayGetLength(const TFormulaValueArray2& values, int32_t dimension);
// Replaces the array by a new rows x columns array of Empty values.
void FormulaValueArraySetSize(int32_t rows, int32_t columns, TFormulaValueArray2& values);
// A new array of the same size with every element copied.
void FormulaValueArrayCopy(const TFormulaValueArray2& source, TFormulaValueArray2& copy);

class TFormulaValue {
public:
    // Kind: a scalar kind (0, 1, 2, 4, 5, 6 of TFormulaValueKind), Boxed or ArrayValue.
    static constexpr int32_t KindEmpty = 0;
    static constexpr int32_t KindNumber = 1;
    static constexpr int32_t KindDateTime = 2;
    static constexpr int32_t KindBoolean = 4;
    static constexpr int32_t KindError = 5;
    static constexpr int32_t KindMissingArg = 6;
    // Values holds exactly one value of a non-scalar kind (text, addresses, average).
    static constexpr int32_t KindBoxed = 7;
    static constexpr int32_t KindArrayValue = 8;

    TFormulaValue() = default;
    // The implicit conversions.
    TFormulaValue(double value) : FKind(KindNumber), FNumber(value) {}
    TFormulaValue(int32_t value) : TFormulaValue(static_cast<double>(value)) {}
    TFormulaValue(int64_t value) : TFormulaValue(static_cast<double>(value)) {}
    TFormulaValue(bool value) : FKind(KindBoolean), FNumber(value ? 1.0 : 0.0) {}
    TFormulaValue(std::u16string text) { *this = CreateString(std::move(text)); }
    TFormulaValue(const char16_t* text) : TFormulaValue(std::u16string(text)) {}
    TFormulaValue(const TAddress& address) { *this = CreateCellAddress(address); }
    TFormulaValue(TFormulaValueArray2 values) { *this = CreateArray(std::move(values)); }
    TFormulaValue(const TAverageValue& average) { *this = CreateAverage(average); }
    TFormulaValue(const TSingleFormulaValue& single) { *this = FromSingle(single); }

    static TFormulaValue CreateNumber(double value) { return TFormulaValue(value); }
    static TFormulaValue CreateNumberFromInt64(int64_t value) { return TFormulaValue(value); }
    static TFormulaValue CreateDateTime(double dateTime) { return Scalar(KindDateTime, dateTime); }
    static TFormulaValue CreateBoolean(bool value) { return TFormulaValue(value); }
    static TFormulaValue CreateError(int32_t code) { return Scalar(KindError, code); }
    static TFormulaValue Empty() { return TFormulaValue(); }
    static TFormulaValue MissingArg() { return Scalar(KindMissingArg, 0); }
    static TFormulaValue CreateString(std::u16string text);
    static TFormulaValue CreateCellAddress(const TAddress& address);
    static TFormulaValue CreateCellRange(const TAddress& first, const TAddress& second, bool isRange);
    static TFormulaValue CreateFromAddresses(TAddressArray addresses, bool isRange);
    static TFormulaValue CreateAverage(const TAverageValue& average);
    // A new 1 x 1 array holding the value.
    static TFormulaValue CreateBoxed(const TSingleFormulaValue& single);
    // The given array, shared.
    static TFormulaValue CreateArray(TFormulaValueArray2 values);
    static TFormulaValue CreateArrayOfSize(int32_t rows, int32_t columns);
    // Scalar kinds become scalars; every other kind is boxed.
    static TFormulaValue FromSingle(const TSingleFormulaValue& single);

    int32_t Kind() const { return FKind; }
    double Number() const { return FNumber; }
    const TFormulaValueArray2& Values() const { return FValues; }
    bool IsScalar() const { return IsScalarKind(FKind); }
    static bool IsScalarKind(int32_t kind) { return kind >= 0 && kind <= 6 && kind != 3; }

    TSingleFormulaValue ToSingle() const;
    // The single value of a scalar kind; "Internal Error." for another kind.
    TSingleFormulaValue ScalarToSingle() const;
    bool IsArray() const { return FKind == KindArrayValue && HasRows(); }
    bool IsSingleOrEmpty() const;
    // "Formula value is an array. Expecting simple type." unless Values is 1 x 1.
    void CheckSingle() const;
    // Empty: null; another scalar: a new 1 x 1 array; boxed and arrays: Values itself.
    TFormulaValueArray2 ToArray() const;
    TFormulaValueArray2 GetArrayIfArray() const { return IsArray() ? FValues : nullptr; }
    TSingleFormulaValue GetItem(int32_t row, int32_t column) const;
    void SetItem(int32_t row, int32_t column, const TSingleFormulaValue& value);
    int32_t GetLength(int32_t dimension) const;
    TFormulaValueKind ValueKind() const;
    bool HasValue() const;

    bool IsEmpty() const;
    bool IsNumber() const { return IsScalarOrOneElement(TFormulaValueKind::Number); }
    bool IsDateTime() const { return IsScalarOrOneElement(TFormulaValueKind::DateTime); }
    bool IsBoolean() const { return IsScalarOrOneElement(TFormulaValueKind::Boolean); }
    bool IsError() const { return IsScalarOrOneElement(TFormulaValueKind::Error); }
    bool IsMissingArg() const { return IsScalarOrOneElement(TFormulaValueKind::MissingArg); }
    bool IsString() const { return OneElementIs(TFormulaValueKind::StringValue); }
    bool IsCellAddress() const { return OneElementIs(TFormulaValueKind::CellAddress); }
    bool IsCellRange() const { return OneElementIs(TFormulaValueKind::CellRange); }
    bool IsRange3D() const { return OneElementIs(TFormulaValueKind::Range3D); }
    bool IsAverage() const { return OneElementIs(TFormulaValueKind::Average); }

    double AsNumber() const { return ResolveSingle(TFormulaValueKind::Number); }
    double AsDateTime() const { return ResolveSingle(TFormulaValueKind::DateTime); }
    bool AsBoolean() const { return ResolveSingle(TFormulaValueKind::Boolean) != 0; }
    int32_t AsError() const;
    std::u16string AsString() const;
    TAddressArray AsCellAddress() const;
    TAddressArray AsCellRange() const;
    TXls3DRange AsRange3D() const;
    TAverageValue AsAverage() const;
    // AsNumber truncated towards zero; range error outside int32.
    int32_t ToInt32() const;

    explicit operator double() const { return AsNumber(); }
    explicit operator bool() const { return AsBoolean(); }
    explicit operator std::u16string() const { return AsString(); }
    explicit operator TFormulaValueArray2() const { return ToArray(); }
    explicit operator TAverageValue() const { return AsAverage(); }

    // The value as a number: empty and missing give 0, booleans 1 or 0, text is read
    // with the current settings; other kinds (date-times too) fail. An array fails
    // unless allowArray.
    bool TryToDouble(double& number, bool allowArray) const;

    static bool Equals(const TFormulaValue& a, const TFormulaValue& b);
    static bool NotEquals(const TFormulaValue& a, const TFormulaValue& b) { return !Equals(a, b); }
    friend bool operator==(const TFormulaValue& a, const TFormulaValue& b) { return Equals(a, b); }

    // With the current settings; arrays read {(1, 2), (3, 4)}.
    std::u16string ToString() const;

private:
    static TFormulaValue Scalar(int32_t kind, double number) {
        TFormulaValue v;
        v.FKind = kind;
        v.FNumber = number;
        return v;
    }
    bool HasRows() const { return FValues && !FValues->empty(); }
    bool IsOneByOne() const { return HasRows() && FValues->size() == 1 && (*FValues)[0].size() == 1; }
    const TSingleFormulaValue& First() const { return (*FValues)[0][0]; }
    bool IsScalarOrOneElement(TFormulaValueKind kind) const;
    bool OneElementIs(TFormulaValueKind kind) const { return IsOneByOne() && First().Kind() == kind; }
    double ResolveSingle(TFormulaValueKind kind) const;

    int32_t FKind = KindEmpty;
    double FNumber = 0;
    TFormulaValueArray2 FValues;
};

} // namespace sorvelin::engine
