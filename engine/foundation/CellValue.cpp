/*
 * Builds cell values, reads them back by kind, and compares, hashes and converts them to text,
 * dates and formula results. One double carries numbers, dates, booleans (0 or 1) and error codes,
 * so the kind decides how it is read; the rich text carries either a string or a formula's text. A
 * formula also points to a shared, constant part with its cached result and span. Conversions and
 * comparisons of a formula work on that cached result, which is first turned into a plain value,
 * while equality and hashing use the formula text instead.
 */
#include "engine/foundation/CellValue.h"

#include <cmath>

#include "engine/foundation/DateParser.h"
#include "engine/foundation/DateTimeText.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XmlBoolean.h"

namespace sorvelin::engine {

namespace {

// Codes enter as 32-bit integers through CreateError, and a double holds those exactly, so the way
// back loses nothing.
int32_t ErrorCodeOf(double number) {
    return static_cast<int32_t>(std::trunc(number));
}

const TFormatSettings& SettingsFor(bool invariant) {
    return (invariant ? TDevuRerFormatSettings::Invariant() : TDevuRerFormatSettings::Current()).Settings();
}

} // namespace

const char16_t* CellValueKindName(TCellValueKind kind) {
    static const char16_t* const names[] = {u"Empty",   u"Number", u"DateTime", u"StringValue",
                                            u"Boolean", u"Error",  u"Formula"};
    // The cast to an unsigned type turns a negative kind into a huge index, so the single upper
    // bound check below catches both ends and an unknown kind gives empty text.
    const auto i = static_cast<size_t>(kind);
    return i < std::size(names) ? names[i] : u"";
}

// Needs a factory of its own: the constructor from double would make the same value a Number.
TCellValue TCellValue::CreateDateTime(TDateTime value) {
    TCellValue v;
    v.FKind = TCellValueKind::DateTime;
    v.FNumber = value;
    return v;
}

// Passing the code to the int32_t constructor would store a Number, so CreateError(42) and
// TCellValue(42) are different values.
TCellValue TCellValue::CreateError(int32_t code) {
    TCellValue v;
    v.FKind = TCellValueKind::Error;
    v.FNumber = code;
    return v;
}

TCellValue TCellValue::CreateFormula(const TFormula& formula) {
    TCellValue v;
    v.FKind = TCellValueKind::Formula;
    v.FText = TRichString(formula.Text);
    // Result and span are constant behind a shared pointer, so copying the cell value copies a
    // pointer and the copies can't change each other's formula.
    v.FFormula = std::make_shared<const TFormulaPart>(TFormulaPart{formula.Result, formula.Span});
    return v;
}

void TCellValue::RaiseIncompatibleKind(TCellValueKind actual, TCellValueKind expected) {
    Raise(TEngineError::CellValueKindMismatch,
          {std::u16string(CellValueKindName(actual)), std::u16string(CellValueKindName(expected))});
}

// Checks the kind and converts nothing: a DateTime raises here too, although it uses the same
// field. ToDateTime and ToSingleFormulaValue are the converting ways out.
double TCellValue::AsNumber() const {
    if (FKind != TCellValueKind::Number) RaiseIncompatibleKind(FKind, TCellValueKind::Number);
    return FNumber;
}

TDateTime TCellValue::AsDateTime() const {
    if (FKind != TCellValueKind::DateTime) RaiseIncompatibleKind(FKind, TCellValueKind::DateTime);
    return FNumber;
}

// The reference points into this value, so it must not be kept after the value is changed or
// destroyed.
const TRichString& TCellValue::AsStringValue() const {
    if (FKind != TCellValueKind::StringValue) RaiseIncompatibleKind(FKind, TCellValueKind::StringValue);
    return FText;
}

bool TCellValue::AsBoolean() const {
    if (FKind != TCellValueKind::Boolean) RaiseIncompatibleKind(FKind, TCellValueKind::Boolean);
    return FNumber != 0;
}

int32_t TCellValue::AsError() const {
    if (FKind != TCellValueKind::Error) RaiseIncompatibleKind(FKind, TCellValueKind::Error);
    return ErrorCodeOf(FNumber);
}

// Puts the formula together again from its two homes: the text in FText, the result and span in
// the shared part.
TFormula TCellValue::AsFormula() const {
    if (FKind != TCellValueKind::Formula) RaiseIncompatibleKind(FKind, TCellValueKind::Formula);
    return TFormula::CreateWithSpan(FText.Value(), FormulaResult(), FormulaSpan());
}

const TSingleFormulaValue& TCellValue::FormulaResult() const {
    // The method returns a reference, so a value without a formula part needs an object that
    // outlives the call; this static empty result serves for it.
    static const TSingleFormulaValue none;
    return FFormula ? FFormula->Result : none;
}

TFormulaSpan TCellValue::FormulaSpan() const {
    return FFormula ? FFormula->Span : TFormulaSpan();
}

bool TCellValue::Equals(const TCellValue& a, const TCellValue& b) {
    // No conversion between kinds: the number 1, the date-time 1 and the boolean TRUE all differ
    // from one another.
    if (a.FKind != b.FKind) return false;
    switch (a.FKind) {
    case TCellValueKind::Empty:
        return true;
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
        return a.FNumber == b.FNumber;
    case TCellValueKind::StringValue:
        return TRichString::Equals(a.FText, b.FText);
    case TCellValueKind::Boolean:
        return (a.FNumber != 0) == (b.FNumber != 0);
    case TCellValueKind::Error:
        return ErrorCodeOf(a.FNumber) == ErrorCodeOf(b.FNumber);
    case TCellValueKind::Formula:
        // The cached result is left out, so recalculating a formula does not make it unequal to
        // its earlier self.
        return a.FText.Value() == b.FText.Value() && a.FormulaSpan() == b.FormulaSpan();
    }
    return false;
}

// Follows Equals: whatever Equals ignores, such as a formula's cached result, must stay out of the
// hash, or equal values could hash differently. Leaving out more is allowed, so texts that differ
// in their runs alone, or formulas that differ in span alone, share a hash and Equals tells them
// apart.
int32_t TCellValue::GetHashCode() const {
    switch (FKind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
        return static_cast<int32_t>(HashValue(FNumber));
    case TCellValueKind::StringValue:
    case TCellValueKind::Formula:
        return static_cast<int32_t>(MurmurHashText(FText.Value()));
    case TCellValueKind::Boolean:
        return FNumber != 0 ? 1 : 0;
    case TCellValueKind::Error:
        return ErrorCodeOf(FNumber);
    default:
        return 17;
    }
}

TDateTime TCellValue::ToDateTime(bool dates1904) const {
    switch (FKind) {
    case TCellValueKind::Number: {
        TDateTime result = 0;
        // The date system matters for plain numbers, since the same serial number names different
        // days in the 1900 and 1904 systems. A number that can't be converted gives 0.
        return DvrDateTime::TryFromOADate(dates1904, FNumber, result) ? result : 0;
    }
    case TCellValueKind::DateTime:
        return FNumber;
    case TCellValueKind::StringValue: {
        TDateTime result = 0;
        return TryStrToDateTimeCurrent(FText.Value(), result) ? result : 0;
    }
    case TCellValueKind::Formula:
        // Goes one level deep at most, because FromSingleFormulaValue never returns a Formula
        // value.
        return FromSingleFormulaValue(FormulaResult()).ToDateTime(dates1904);
    default:
        return 0;
    }
}

std::u16string TCellValue::TextWith(bool invariant) const {
    switch (FKind) {
    case TCellValueKind::Empty:
        return {};
    case TCellValueKind::Number:
        return FloatToStrGeneral(FNumber, 15, 0, SettingsFor(invariant));
    case TCellValueKind::DateTime:
        return DateTimeToStr(FNumber, SettingsFor(invariant));
    case TCellValueKind::StringValue:
        return FText.Value();
    case TCellValueKind::Boolean:
        return BoolToFormulaText(FNumber != 0);
    case TCellValueKind::Error: {
        // Codes outside the table read #N/A; unused codes inside it have no text.
        return GetErrorText(ErrorCodeOf(FNumber));
    }
    case TCellValueKind::Formula:
        // A formula shows its cached result; its own text comes from FormulaText.
        return invariant ? FormulaResult().ToStringInvariant() : FormulaResult().ToString();
    }
    // Reached when the kind is none of the enum's values, since each case above returns.
    return u"ERROR";
}

TRichString TCellValue::ToRichString() const {
    // A string is handed over whole to keep its runs; going through TextWith would reduce it to
    // bare characters.
    return FKind == TCellValueKind::StringValue ? FText : TRichString(TextWith(false));
}

TRichString TCellValue::ToRichStringInvariant() const {
    return FKind == TCellValueKind::StringValue ? FText : TRichString(TextWith(true));
}

std::u16string TCellValue::ToString() const {
    return TextWith(false);
}

TCellValue TCellValue::FromSingleFormulaValue(const TSingleFormulaValue& value) {
    switch (value.Kind()) {
    case TFormulaValueKind::Number:
        return TCellValue(value.Number());
    case TFormulaValueKind::DateTime:
        return CreateDateTime(value.Number());
    case TFormulaValueKind::StringValue:
        return TCellValue(value.Text());
    case TFormulaValueKind::Boolean:
        return TCellValue(value.Number() != 0);
    case TFormulaValueKind::Error:
        // CreateError is needed here, as the bare integer would convert implicitly to a Number.
        return CreateError(value.AsError());
    case TFormulaValueKind::CellAddress:
        // A cell value has no address kind, so an address survives as its text and converting back
        // gives a string.
        return TCellValue(value.CellAddressToString());
    default:
        return TCellValue();
    }
}

TSingleFormulaValue TCellValue::ToSingleFormulaValue() const {
    switch (FKind) {
    case TCellValueKind::Number:
        return TSingleFormulaValue::CreateNumber(FNumber);
    case TCellValueKind::DateTime:
        return TSingleFormulaValue::CreateDateTime(FNumber);
    case TCellValueKind::StringValue:
        // Runs are dropped here, so a rich string sent through a formula value comes back plain.
        return TSingleFormulaValue::CreateString(FText.Value());
    case TCellValueKind::Boolean:
        return TSingleFormulaValue::CreateBoolean(FNumber != 0);
    case TCellValueKind::Error:
        return TSingleFormulaValue::CreateError(ErrorCodeOf(FNumber));
    case TCellValueKind::Formula:
        return FormulaResult();
    default:
        return TSingleFormulaValue();
    }
}

TFormulaValue TCellValue::ToFormulaValue() const {
    return TFormulaValue::FromSingle(ToSingleFormulaValue());
}

TCellValue TCellValue::FromFormulaValue(const TFormulaValue& value) {
    return FromSingleFormulaValue(value.ToSingle());
}

int32_t CompareCellValues(const TCellValue& first, const TCellValue& second) {
    // Formulas are replaced by their cached results first, so the tests below see plain kinds on
    // both sides.
    const TCellValue a = first.IsFormula() ? TCellValue::FromSingleFormulaValue(first.FormulaResult()) : first;
    const TCellValue b = second.IsFormula() ? TCellValue::FromSingleFormulaValue(second.FormulaResult()) : second;

    // Empty is settled before errors, which puts empty cells after everything else, error cells
    // included.
    if (a.IsEmpty()) return b.IsEmpty() ? 0 : 1;
    if (b.IsEmpty()) return -1;

    // Errors compare by code among themselves and follow any other value that isn't empty; past
    // these three lines neither side is an error.
    if (a.IsError() && b.IsError()) return CompareInt(a.AsError(), b.AsError());
    if (a.IsError()) return 1;
    if (b.IsError()) return -1;

    switch (a.Kind()) {
    case TCellValueKind::Number:
        return b.IsNumber() ? CompareDouble(a.AsNumber(), b.AsNumber()) : -1;
    case TCellValueKind::StringValue:
        if (b.IsString()) {
            const int c = CompareStrCmp(a.AsStringValue().Value(), b.AsStringValue().Value(), 3);
            // The comparison may return any negative or positive number, so it is reduced to the
            // -1, 0 or 1 promised to callers.
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return b.IsNumber() ? 1 : -1;
    case TCellValueKind::Boolean:
        if (b.IsBoolean()) return CompareInt(a.AsBoolean() ? 1 : 0, b.AsBoolean() ? 1 : 0);
        return b.IsNumber() || b.IsString() ? 1 : 0;
    default:
        return 0;
    }
}

std::u16string CellValueToText(const TCellValue& value) {
    if (value.IsEmpty()) return {};
    // Tests the value's own kind, so a formula with a boolean result takes the ToString path
    // below.
    if (value.IsBoolean()) return GetFormulaText(value.AsBoolean() ? 1 : 2);
    return value.ToString();
}

std::u16string CellValueToString(const TCellValue& value) {
    return value.ToString();
}

bool TextToBool(std::u16string_view text) {
    // The condition tests whether the text was recognised, not what it means: "false" gives a
    // filled optional and returns false, while unrecognised text leaves it empty and raises.
    if (const std::optional<bool> value = ParseXmlBoolean(text)) return *value;
    Raise(TEngineError::InvalidCellValue, {TMessageArg(text)});
}

} // namespace sorvelin::engine
