/*
 * Builds, reads, compares and prints the values formulas yield. A TFormulaValue holds numbers,
 * date-times, booleans, errors and the two blank kinds directly in FKind and FNumber; text,
 * addresses, 3-D ranges and averages sit as one TSingleFormulaValue in a 1 x 1 array, and real
 * arrays use the same FValues field. FromSingle chooses between the two forms, and ScalarToSingle
 * leads back from the direct one. Accessors therefore ask IsScalar first and reach into First()
 * only after CheckSingle has proved that an element exists. Printing ends in
 * TSingleFormulaValue::ToStringWith, where the format settings are picked at the time of the call.
 */
#include "engine/foundation/FormulaValue.h"

#include <cmath>
#include <limits>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DateTimeText.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// Text() returns a reference, so a value whose FText is null needs a string that outlives the
// call.
const std::u16string& EmptyText() {
    static const std::u16string empty;
    return empty;
}

// Truncation comes before the range test, so 2147483647.9 passes and gives 2147483647. The test is
// written as a negated "inside the range" because NaN fails both comparisons and must raise too;
// casting it to an integer would be undefined.
int32_t TruncToInt32Checked(double x) {
    const double t = std::trunc(x);
    if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()))
        throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<int32_t>(t);
}

const TFormatSettings& FormulaValueSettingsFor(bool invariant) {
    return (invariant ? TDevuRerFormatSettings::Invariant() : TDevuRerFormatSettings::Current()).Settings();
}

std::u16string NumberText(double x, bool invariant) {
    return FloatToStrGeneral(x, 15, 0, FormulaValueSettingsFor(invariant));
}

std::u16string DateTimeText(double dateTime, bool invariant) {
    return DateTimeToStr(dateTime, FormulaValueSettingsFor(invariant));
}

std::u16string A1Text(int32_t row, int32_t col) {
    return TCellAddress::Create(row, col).CellRef();
}

} // namespace

// The table is indexed by the numeric value of the kind, so its order must follow
// TFormulaValueKind. A value past the end gives empty text instead of reading outside the table.
const char16_t* FormulaValueKindName(TFormulaValueKind kind) {
    static const char16_t* const names[] = {u"Empty",     u"Number",  u"DateTime",   u"StringValue",
                                            u"Boolean",   u"Error",   u"MissingArg", u"CellAddress",
                                            u"CellRange", u"Range3D", u"Average"};
    const auto i = static_cast<size_t>(kind);
    return i < std::size(names) ? names[i] : u"";
}

// ---- TAverageValue ----

std::u16string TAverageValue::ToString() const {
    // The zero test has to come first: a floating-point division by 0 does not raise but would put
    // infinity or NaN into the text.
    return Count == 0 ? GetErrorText(7) : NumberText(Sum / static_cast<double>(Count), false);
}

std::u16string TAverageValue::ToStringInvariant() const {
    return Count == 0 ? GetErrorText(7) : NumberText(Sum / static_cast<double>(Count), true);
}

// Separators go by position: with isRange an odd index closes a pair. Four addresses a, b, c, d
// read "a:b, c:d" with isRange and "a, b, c, d" without; with an odd count the last address stands
// alone after ", ".
std::u16string AddressListToString(const TAddressList& addresses, bool isRange) {
    std::u16string out;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) out += isRange && i % 2 == 1 ? u":" : u", ";
        const TAddress& a = addresses[i];
        // An address tied to a workbook gets its sheet name looked up there by index when the text
        // is made; the name stored in the address is used only when it has no workbook.
        const std::u16string sheet = a.File ? a.File->GetSheetName(a.Sheet) : a.SheetName;
        out += TCellAddress::CreateWithSheet(sheet, a.Row, a.Col, false, false).CellRef();
    }
    return out;
}

// ---- TSingleFormulaValue ----

TSingleFormulaValue::TSingleFormulaValue(std::u16string text) : FKind(TFormulaValueKind::StringValue) {
    // Empty text leaves the pointer null and saves the allocation. Code that reads the text should
    // go through Text(), which handles the null.
    if (!text.empty()) FText = std::make_shared<const std::u16string>(std::move(text));
}

// The date-time shares FNumber with plain numbers, and FKind alone tells them apart: AsNumber
// raises on this value, and Equals finds it different from a number with the same FNumber.
TSingleFormulaValue TSingleFormulaValue::CreateDateTime(double dateTime) {
    TSingleFormulaValue v;
    v.FKind = TFormulaValueKind::DateTime;
    v.FNumber = dateTime;
    return v;
}

// A double holds every int32 exactly, so the code survives the trip through FNumber and AsError
// gets the same integer back.
TSingleFormulaValue TSingleFormulaValue::CreateError(int32_t code) {
    TSingleFormulaValue v;
    v.FKind = TFormulaValueKind::Error;
    v.FNumber = code;
    return v;
}

TSingleFormulaValue TSingleFormulaValue::CreateCellAddress(const TAddress& address) {
    return CreateFromAddresses(std::make_shared<const TAddressList>(TAddressList{address}), false);
}

// Both corners are stored whichever kind results. isRange decides the kind and with it the text:
// "a:b" for a range, "a, b" for a list of addresses.
TSingleFormulaValue TSingleFormulaValue::CreateCellRange(const TAddress& first, const TAddress& second, bool isRange) {
    return CreateFromAddresses(std::make_shared<const TAddressList>(TAddressList{first, second}), isRange);
}

// A null list is accepted: Equals treats it like a list without entries, and the text is empty.
TSingleFormulaValue TSingleFormulaValue::CreateFromAddresses(TAddressArray addresses, bool isRange) {
    TSingleFormulaValue v;
    v.FKind = isRange ? TFormulaValueKind::CellRange : TFormulaValueKind::CellAddress;
    v.FAddresses = std::move(addresses);
    return v;
}

// The range is packed into the address list as two corners: entry 0 has the first sheet, top and
// left, entry 1 the last sheet, bottom and right. AsRange3D and ToStringWith rely on this order.
// The addresses have no workbook, so the sheets remain plain indexes.
TSingleFormulaValue TSingleFormulaValue::CreateRange3D(const TXls3DRange& range) {
    TSingleFormulaValue v;
    v.FKind = TFormulaValueKind::Range3D;
    v.FAddresses = std::make_shared<const TAddressList>(
        TAddressList{TAddress::Create(nullptr, range.SheetFirst, range.Top, range.Left),
                     TAddress::Create(nullptr, range.SheetLast, range.Bottom, range.Right)});
    return v;
}

// FNumber holds the sum and not the mean, so Number() on such a value returns the sum. The
// division waits until the text is made.
TSingleFormulaValue TSingleFormulaValue::CreateAverage(const TAverageValue& average) {
    TSingleFormulaValue v;
    v.FKind = TFormulaValueKind::Average;
    v.FNumber = average.Sum;
    v.FCount = average.Count;
    return v;
}

const std::u16string& TSingleFormulaValue::Text() const {
    return FText ? *FText : EmptyText();
}

void TSingleFormulaValue::RaiseWrongType(TFormulaValueKind actual, TFormulaValueKind expected) {
    Raise(TEngineError::FormulaValueKindMismatch,
          {std::u16string(FormulaValueKindName(actual)), std::u16string(FormulaValueKindName(expected))});
}

double TSingleFormulaValue::AsNumber() const {
    CheckKind(TFormulaValueKind::Number);
    return FNumber;
}

double TSingleFormulaValue::AsDateTime() const {
    CheckKind(TFormulaValueKind::DateTime);
    return FNumber;
}

const std::u16string& TSingleFormulaValue::AsString() const {
    CheckKind(TFormulaValueKind::StringValue);
    return Text();
}

bool TSingleFormulaValue::AsBoolean() const {
    CheckKind(TFormulaValueKind::Boolean);
    return FNumber != 0;
}

int32_t TSingleFormulaValue::AsError() const {
    CheckKind(TFormulaValueKind::Error);
    return static_cast<int32_t>(std::nearbyint(FNumber));
}

const TAddressArray& TSingleFormulaValue::AsCellAddress() const {
    CheckKind(TFormulaValueKind::CellAddress);
    return FAddresses;
}

const TAddressArray& TSingleFormulaValue::AsCellRange() const {
    CheckKind(TFormulaValueKind::CellRange);
    return FAddresses;
}

TXls3DRange TSingleFormulaValue::AsRange3D() const {
    CheckKind(TFormulaValueKind::Range3D);
    if (!FAddresses || FAddresses->size() < 2) throw EDevuRerException(TEngineError::RangeCheck);
    const TAddress& a = (*FAddresses)[0];
    const TAddress& b = (*FAddresses)[1];
    // Create takes the column before the row for each corner, the reverse of the order in which
    // CreateRange3D hands them to TAddress::Create.
    return TXls3DRange::Create(a.Sheet, b.Sheet, a.Col, a.Row, b.Col, b.Row);
}

TAverageValue TSingleFormulaValue::AsAverage() const {
    CheckKind(TFormulaValueKind::Average);
    return TAverageValue{FNumber, FCount};
}

// Only the Number kind gets through; a date-time or a boolean raises in AsNumber before anything
// is truncated.
int32_t TSingleFormulaValue::ToInt32() const {
    return TruncToInt32Checked(AsNumber());
}

// Kinds must match before any content is compared, so the number 1, the date-time 1 and the
// boolean true are three different values. A number that is NaN is not equal even to itself.
bool TSingleFormulaValue::Equals(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
    if (a.FKind != b.FKind) return false;
    switch (a.FKind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
        // The other fields are ignored on purpose: Empty() and SetMissingArg() change only the
        // kind, so an old number or text may still be there.
        return true;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
        return a.FNumber == b.FNumber;
    case TFormulaValueKind::StringValue:
        return a.Text() == b.Text();
    case TFormulaValueKind::Boolean:
        return (a.FNumber != 0) == (b.FNumber != 0);
    case TFormulaValueKind::Error:
        return a.AsError() == b.AsError();
    case TFormulaValueKind::CellAddress:
    case TFormulaValueKind::CellRange: {
        // Stands in for a null list, so that null and a list without entries compare equal.
        static const TAddressList none;
        const TAddressList& p = a.FAddresses ? *a.FAddresses : none;
        const TAddressList& q = b.FAddresses ? *b.FAddresses : none;
        return p == q;
    }
    case TFormulaValueKind::Range3D:
        return a.AsRange3D() == b.AsRange3D();
    case TFormulaValueKind::Average:
        // Sum and count are compared, not the mean: 4 over 2 differs from 2 over 1, although both
        // print as 2.
        return a.FNumber == b.FNumber && a.FCount == b.FCount;
    }
    return false;
}

std::u16string TSingleFormulaValue::ToString() const {
    return ToStringWith(false);
}
std::u16string TSingleFormulaValue::ToStringInvariant() const {
    return ToStringWith(true);
}

// The kind is not checked here. A value without addresses gives empty text, and the corners of a
// range come out joined by ", " instead of ":".
std::u16string TSingleFormulaValue::CellAddressToString() const {
    return FAddresses ? AddressListToString(*FAddresses, false) : std::u16string();
}

// The invariant flag matters for numbers, date-times and averages; the other kinds give the same
// text either way.
std::u16string TSingleFormulaValue::ToStringWith(bool invariant) const {
    switch (FKind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
        return {};
    case TFormulaValueKind::Number:
        return NumberText(FNumber, invariant);
    case TFormulaValueKind::DateTime:
        return DateTimeText(FNumber, invariant);
    case TFormulaValueKind::StringValue:
        return Text();
    case TFormulaValueKind::Boolean:
        return BoolToFormulaText(FNumber != 0);
    case TFormulaValueKind::Error:
        return GetErrorText(AsError());
    case TFormulaValueKind::CellAddress:
        return FAddresses ? AddressListToString(*FAddresses, false) : std::u16string();
    case TFormulaValueKind::CellRange:
        return FAddresses ? AddressListToString(*FAddresses, true) : std::u16string();
    case TFormulaValueKind::Range3D: {
        // Printing gives a marker text where AsRange3D would raise, so ToString can be used on
        // such a value without a handler.
        if (!FAddresses || FAddresses->size() < 2) return u"ERROR";
        const TAddress& a = (*FAddresses)[0];
        const TAddress& b = (*FAddresses)[1];
        // No closing bracket: this is how the text has always been written.
        return u"[" + IntToStrInv(a.Sheet) + u":" + IntToStrInv(b.Sheet) + u"!" + A1Text(a.Row, a.Col) + u":" +
               A1Text(b.Row, b.Col);
    }
    case TFormulaValueKind::Average:
        return invariant ? AsAverage().ToStringInvariant() : AsAverage().ToString();
    }
    // The switch covers each kind of the enum, so this is reached only by a number cast to the
    // enum from outside its range.
    return u"ERROR";
}

// ---- array helpers ----

int32_t FormulaValueArrayGetLength(const TFormulaValueArray2& values, int32_t dimension) {
    const bool noRows = !values || values->empty();
    if (dimension == 0) return noRows ? 1 : static_cast<int32_t>(values->size());
    if (dimension == 1) return noRows ? 0 : static_cast<int32_t>((*values)[0].size());
    Raise(TEngineError::FormulaValueDimensionInvalid);
}

// Negative sizes count as 0. The new block replaces only the caller's pointer; other holders of
// the former array keep it unchanged.
void FormulaValueArraySetSize(int32_t rows, int32_t columns, TFormulaValueArray2& values) {
    values = std::make_shared<TFormulaValueRows>(static_cast<size_t>(std::max(rows, 0)),
                                                 TFormulaValueRow(static_cast<size_t>(std::max(columns, 0))));
}

// The copy is built in a local array and handed over last, so source and copy may be the same
// variable. A null source becomes one row without elements, following the 1 by 0 measure. Address
// lists inside the elements stay shared, as copying an element copies its pointer.
void FormulaValueArrayCopy(const TFormulaValueArray2& source, TFormulaValueArray2& copy) {
    const int32_t rows = FormulaValueArrayGetLength(source, 0);
    const int32_t columns = FormulaValueArrayGetLength(source, 1);
    TFormulaValueArray2 result;
    FormulaValueArraySetSize(rows, columns, result);
    if (source) {
        for (size_t r = 0; r < source->size() && r < result->size(); ++r) {
            const TFormulaValueRow& from = (*source)[r];
            TFormulaValueRow& to = (*result)[r];
            // Row 0 sets the width: elements beyond it in a longer row are dropped, and a shorter
            // row keeps Empty values at its end.
            for (size_t c = 0; c < from.size() && c < to.size(); ++c)
                to[c] = from[c];
        }
    }
    copy = std::move(result);
}

// ---- TFormulaValue ----

TFormulaValue TFormulaValue::CreateString(std::u16string text) {
    return CreateBoxed(TSingleFormulaValue::CreateString(std::move(text)));
}

TFormulaValue TFormulaValue::CreateCellAddress(const TAddress& address) {
    return CreateBoxed(TSingleFormulaValue::CreateCellAddress(address));
}

TFormulaValue TFormulaValue::CreateCellRange(const TAddress& first, const TAddress& second, bool isRange) {
    return CreateBoxed(TSingleFormulaValue::CreateCellRange(first, second, isRange));
}

TFormulaValue TFormulaValue::CreateFromAddresses(TAddressArray addresses, bool isRange) {
    return CreateBoxed(TSingleFormulaValue::CreateFromAddresses(std::move(addresses), isRange));
}

TFormulaValue TFormulaValue::CreateAverage(const TAverageValue& average) {
    return CreateBoxed(TSingleFormulaValue::CreateAverage(average));
}

// The kind is not examined. A number passed straight to this method would sit in a box, where
// IsNumber answers false and AsNumber raises; FromSingle keeps scalar kinds out, so use it when
// the kind is not known.
TFormulaValue TFormulaValue::CreateBoxed(const TSingleFormulaValue& single) {
    TFormulaValue v;
    v.FKind = KindBoxed;
    v.FValues = std::make_shared<TFormulaValueRows>(1, TFormulaValueRow{single});
    return v;
}

// A 1 x 1 array stays an array and is not turned into a scalar. A null pointer gives a value for
// which IsArray is false and IsEmpty is true.
TFormulaValue TFormulaValue::CreateArray(TFormulaValueArray2 values) {
    TFormulaValue v;
    v.FKind = KindArrayValue;
    v.FValues = std::move(values);
    return v;
}

TFormulaValue TFormulaValue::CreateArrayOfSize(int32_t rows, int32_t columns) {
    TFormulaValueArray2 values;
    FormulaValueArraySetSize(rows, columns, values);
    return CreateArray(std::move(values));
}

TFormulaValue TFormulaValue::FromSingle(const TSingleFormulaValue& single) {
    // The cast works because the scalar Kind constants have the same numbers as TFormulaValueKind.
    // The gap at 3 is the text kind, which must be boxed.
    const auto kind = static_cast<int32_t>(single.Kind());
    if (!IsScalarKind(kind)) return CreateBoxed(single);
    // Empty and missing arguments carry no number.
    const bool carries = kind != KindEmpty && kind != KindMissingArg;
    // A single value blanked with Empty() still has its old number. Passing that on would make two
    // empty results unequal, because Equals compares FNumber for every scalar kind.
    return Scalar(kind, carries ? single.Number() : 0);
}

TSingleFormulaValue TFormulaValue::ScalarToSingle() const {
    switch (FKind) {
    case KindEmpty:
        return TSingleFormulaValue();
    case KindNumber:
        return TSingleFormulaValue::CreateNumber(FNumber);
    case KindDateTime:
        return TSingleFormulaValue::CreateDateTime(FNumber);
    case KindBoolean:
        return TSingleFormulaValue::CreateBoolean(FNumber != 0);
    case KindError:
        return TSingleFormulaValue::CreateError(static_cast<int32_t>(std::nearbyint(FNumber)));
    case KindMissingArg: {
        TSingleFormulaValue v;
        v.SetMissingArg();
        return v;
    }
    default:
        Raise(TEngineError::FormulaValueInternalError);
    }
}

// The test for rows must precede CheckSingle, which would raise for a rowless array; here such an
// array counts as Empty. Arrays larger than 1 x 1 still raise.
TSingleFormulaValue TFormulaValue::ToSingle() const {
    if (IsScalar()) return ScalarToSingle();
    if (!HasRows()) return TSingleFormulaValue();
    CheckSingle();
    return First();
}

// Scalars pass through the first test, as their FValues is null.
bool TFormulaValue::IsSingleOrEmpty() const {
    return !HasRows() || IsOneByOne();
}

// Scalars and rowless arrays raise here as well, since neither has an element. Callers that accept
// scalars must test IsScalar first, and AsString on a number stops here before its kind is looked
// at.
void TFormulaValue::CheckSingle() const {
    if (!IsOneByOne()) Raise(TEngineError::FormulaValueIsArray);
}

// A missing argument gives a 1 x 1 array, unlike Empty, which gives null. For boxed and array
// values the result is the live storage: writing to it changes this value and its copies.
TFormulaValueArray2 TFormulaValue::ToArray() const {
    if (FKind == KindEmpty) return nullptr;
    if (IsScalar()) return std::make_shared<TFormulaValueRows>(1, TFormulaValueRow{ScalarToSingle()});
    return FValues;
}

TSingleFormulaValue TFormulaValue::GetItem(int32_t row, int32_t column) const {
    // A scalar answers for every index: GetItem(5, 9) on the number 2 gives 2. SetItem is stricter
    // and takes only (0, 0) on a scalar.
    if (IsScalar()) return ScalarToSingle();
    if (!FValues || row < 0 || static_cast<size_t>(row) >= FValues->size())
        throw EDevuRerException(TEngineError::RangeCheck);
    const TFormulaValueRow& r = (*FValues)[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= r.size()) throw EDevuRerException(TEngineError::RangeCheck);
    return r[static_cast<size_t>(column)];
}

void TFormulaValue::SetItem(int32_t row, int32_t column, const TSingleFormulaValue& value) {
    // The whole value is replaced, so its kind may change, as when a number is set over a text. A
    // boxed value gets new storage this way and its copies keep the old content, whereas a write
    // into an array goes to the shared rows.
    if (FKind != KindArrayValue && row == 0 && column == 0) {
        *this = FromSingle(value);
        return;
    }
    if (!FValues || row < 0 || static_cast<size_t>(row) >= FValues->size())
        throw EDevuRerException(TEngineError::RangeCheck);
    TFormulaValueRow& r = (*FValues)[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= r.size()) throw EDevuRerException(TEngineError::RangeCheck);
    r[static_cast<size_t>(column)] = value;
}

// Both dimensions are at least 1 here, while FormulaValueArrayGetLength reports 0 columns for a
// rowless array. A length of 1 therefore does not promise that GetItem(0, 0) succeeds: on a
// rowless array it raises the range error. Scalars answer 1 without checking the dimension.
int32_t TFormulaValue::GetLength(int32_t dimension) const {
    if (IsScalar()) return 1;
    const bool noRows = !HasRows();
    if (dimension == 0) return noRows ? 1 : static_cast<int32_t>(FValues->size());
    if (dimension == 1) return noRows ? 1 : std::max<int32_t>(1, static_cast<int32_t>((*FValues)[0].size()));
    Raise(TEngineError::FormulaValueDimensionInvalid);
}

TFormulaValueKind TFormulaValue::ValueKind() const {
    if (IsScalar()) return static_cast<TFormulaValueKind>(FKind);
    CheckSingle();
    return First().Kind();
}

// A missing argument counts as a value. Arrays that are not 1 x 1 raise, so test those with
// IsEmpty, which answers for them.
bool TFormulaValue::HasValue() const {
    if (IsScalar()) return FKind != KindEmpty;
    CheckSingle();
    return !First().IsEmpty();
}

bool TFormulaValue::IsEmpty() const {
    if (FKind == KindArrayValue) return !HasRows() || (IsOneByOne() && First().IsEmpty());
    return FKind == KindEmpty;
}

// Comparing FKind with the kind is sound only for scalar kinds: 7 and 8 mean Boxed and ArrayValue
// in FKind but CellAddress and CellRange in the enum. That is why the checks for text, addresses,
// ranges and averages call OneElementIs instead.
bool TFormulaValue::IsScalarOrOneElement(TFormulaValueKind kind) const {
    if (FKind == KindArrayValue) return OneElementIs(kind);
    return FKind == static_cast<int32_t>(kind);
}

// Reads a number-like value from a scalar or a 1 x 1 array. In an array the element's own accessor
// checks the kind, so a mismatch there names both kinds, while a scalar raises the plain
// wrong-type error.
double TFormulaValue::ResolveSingle(TFormulaValueKind kind) const {
    const bool readable = kind == TFormulaValueKind::Number || kind == TFormulaValueKind::DateTime ||
                          kind == TFormulaValueKind::Boolean || kind == TFormulaValueKind::Error;
    if (FKind == KindArrayValue) {
        CheckSingle();
        const TSingleFormulaValue& v = First();
        switch (kind) {
        case TFormulaValueKind::Number:
            return v.AsNumber();
        case TFormulaValueKind::DateTime:
            return v.AsDateTime();
        case TFormulaValueKind::Boolean:
            return v.AsBoolean() ? 1.0 : 0.0;
        case TFormulaValueKind::Error:
            return v.AsError();
        default:
            Raise(TEngineError::FormulaValueWrongType);
        }
    }
    // Without the readable test, asking for CellAddress would match a boxed value, as both are
    // numbered 7, and return its unused FNumber.
    if (!readable || FKind != static_cast<int32_t>(kind)) Raise(TEngineError::FormulaValueWrongType);
    return FNumber;
}

int32_t TFormulaValue::AsError() const {
    return static_cast<int32_t>(std::nearbyint(ResolveSingle(TFormulaValueKind::Error)));
}

std::u16string TFormulaValue::AsString() const {
    CheckSingle();
    return First().AsString();
}

TAddressArray TFormulaValue::AsCellAddress() const {
    CheckSingle();
    return First().AsCellAddress();
}

TAddressArray TFormulaValue::AsCellRange() const {
    CheckSingle();
    return First().AsCellRange();
}

TXls3DRange TFormulaValue::AsRange3D() const {
    CheckSingle();
    return First().AsRange3D();
}

TAverageValue TFormulaValue::AsAverage() const {
    CheckSingle();
    return First().AsAverage();
}

int32_t TFormulaValue::ToInt32() const {
    return TruncToInt32Checked(AsNumber());
}

// With allowArray false even a 1 x 1 array is refused, though boxed text is still read. With it
// true, only 1 x 1 arrays convert: a larger one raises in ValueKind instead of returning false.
bool TFormulaValue::TryToDouble(double& number, bool allowArray) const {
    number = 0;
    if (!allowArray && IsArray()) return false;
    switch (ValueKind()) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
        return true;
    case TFormulaValueKind::Number:
        number = IsScalar() ? FNumber : First().Number();
        return true;
    case TFormulaValueKind::Boolean:
        number = (IsScalar() ? FNumber : First().Number()) != 0 ? 1 : 0;
        return true;
    case TFormulaValueKind::StringValue:
        // Text is not a scalar kind, so it can only come from FValues, and ValueKind has already
        // proved that First() exists.
        return TryStrToDoubleFmt(First().Text(), number, TDevuRerFormatSettings::Current().Settings());
    default:
        return false;
    }
}

bool TFormulaValue::Equals(const TFormulaValue& a, const TFormulaValue& b) {
    // Kind and number must both match, so the number 5 differs from a 1 x 1 array holding 5.
    if (a.IsScalar()) return a.FKind == b.FKind && a.FNumber == b.FNumber;
    const bool pEmpty = !a.HasRows();
    const bool qEmpty = !b.HasRows();
    if (pEmpty && qEmpty) return true;
    if (pEmpty) return !(*b.FValues)[0].empty() && (*b.FValues)[0][0].IsEmpty();
    if (qEmpty) return !(*a.FValues)[0].empty() && (*a.FValues)[0][0].IsEmpty();
    // From here on FKind plays no part, so a boxed text equals a 1 x 1 array holding the same
    // text.
    const TFormulaValueRows& p = *a.FValues;
    const TFormulaValueRows& q = *b.FValues;
    if (p.size() != q.size() || p[0].size() != q[0].size()) return false;
    const size_t columns = p[0].size();
    for (size_t i = 0; i < p.size(); ++i) {
        // Arrays are rectangular; a ragged row compares as unequal rather than read past its end.
        if (p[i].size() < columns || q[i].size() < columns) return false;
        for (size_t j = 0; j < columns; ++j) {
            if (!TSingleFormulaValue::Equals(p[i][j], q[i][j])) return false;
        }
    }
    return true;
}

std::u16string TFormulaValue::ToString() const {
    switch (FKind) {
    case KindEmpty:
    case KindMissingArg:
        return {};
    case KindNumber:
    case KindDateTime:
    case KindBoolean:
    case KindError:
        return ScalarToSingle().ToString();
    default:
        break;
    }
    // A 1 x 1 array prints like its element, without braces: one holding 2 reads "2".
    if (IsOneByOne()) return First().ToString();
    std::u16string out = u"{";
    // A null array skips the loop and reads "{}". Empty elements keep their place, so a row of 1
    // and Empty reads "{(1, )}".
    for (size_t i = 0; FValues && i < FValues->size(); ++i) {
        if (i > 0) out += u", ";
        out += u"(";
        const TFormulaValueRow& row = (*FValues)[i];
        for (size_t j = 0; j < row.size(); ++j) {
            if (j > 0) out += u", ";
            out += row[j].ToString();
        }
        out += u")";
    }
    return out + u"}";
}

} // namespace sorvelin::engine
