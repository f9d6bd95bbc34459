#pragma once
// The tagged value of one cell, which every cell getter and setter of the model
// and the engine API takes or returns: empty, number, date-time, text (with runs),
// boolean, error code, or formula with its cached result. Copies are cheap: the
// text and the formula part are shared, never changed in place.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/FormulaValue.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

enum class TCellValueKind : int32_t {
    Empty = 0,
    Number = 1,
    DateTime = 2,
    StringValue = 3,
    Boolean = 4,
    Error = 5,
    Formula = 6
};

// "Empty", "Number", ... as the conversion error message quotes them.
const char16_t* CellValueKindName(TCellValueKind kind);

class TCellValue {
public:
    TCellValue() = default;
    // The implicit conversions from plain values.
    TCellValue(double value) : FKind(TCellValueKind::Number), FNumber(value) {}
    TCellValue(int32_t value) : TCellValue(static_cast<double>(value)) {}
    TCellValue(int64_t value) : TCellValue(static_cast<double>(value)) {}
    TCellValue(bool value) : FKind(TCellValueKind::Boolean), FNumber(value ? 1.0 : 0.0) {}
    TCellValue(std::u16string text) : FKind(TCellValueKind::StringValue), FText(std::move(text)) {}
    TCellValue(std::u16string_view text) : TCellValue(std::u16string(text)) {}
    TCellValue(const char16_t* text) : TCellValue(std::u16string(text)) {}
    TCellValue(TRichString text) : FKind(TCellValueKind::StringValue), FText(std::move(text)) {}
    TCellValue(const TFormula& formula) { *this = CreateFormula(formula); }

    static TCellValue CreateNumber(double value) { return TCellValue(value); }
    static TCellValue CreateFromInt64(int64_t value) { return TCellValue(value); }
    static TCellValue CreateDateTime(TDateTime value);
    static TCellValue CreateString(std::u16string text) { return TCellValue(std::move(text)); }
    static TCellValue CreateRichString(TRichString text) { return TCellValue(std::move(text)); }
    static TCellValue CreateBoolean(bool value) { return TCellValue(value); }
    // A BIFF error code (7 #DIV/0!, 42 #N/A, ...).
    static TCellValue CreateError(int32_t code);
    // The text without runs; the cached result and span are copied.
    static TCellValue CreateFormula(const TFormula& formula);
    static TCellValue Empty() { return TCellValue(); }

    void Clear() { *this = TCellValue(); }

    TCellValueKind Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == TCellValueKind::Empty; }
    bool IsNumber() const { return FKind == TCellValueKind::Number; }
    bool IsDateTime() const { return FKind == TCellValueKind::DateTime; }
    bool IsString() const { return FKind == TCellValueKind::StringValue; }
    bool IsBoolean() const { return FKind == TCellValueKind::Boolean; }
    bool IsError() const { return FKind == TCellValueKind::Error; }
    bool IsFormula() const { return FKind == TCellValueKind::Formula; }

    // Each is valid for one kind only and raises the incompatible-kind error otherwise.
    double AsNumber() const;
    TDateTime AsDateTime() const;
    const TRichString& AsStringValue() const;
    bool AsBoolean() const;
    int32_t AsError() const;
    TFormula AsFormula() const;
    double NumberValue() const { return AsNumber(); }
    bool BooleanValue() const { return AsBoolean(); }
    const TRichString& RichStringValue() const { return AsStringValue(); }
    const std::u16string& StringValueText() const { return AsStringValue().Value(); }

    // The parts of a Formula value, without the kind check.
    const std::u16string& FormulaText() const { return FText.Value(); }
    const TSingleFormulaValue& FormulaResult() const;
    TFormulaSpan FormulaSpan() const;

    [[noreturn]] static void RaiseIncompatibleKind(TCellValueKind actual, TCellValueKind expected);

    // Kinds must match; numbers compare exactly, texts with their runs, formulas by
    // text and span (the cached result does not count).
    static bool Equals(const TCellValue& a, const TCellValue& b);
    static bool OpNotEqual(const TCellValue& a, const TCellValue& b) { return !Equals(a, b); }
    friend bool operator==(const TCellValue& a, const TCellValue& b) { return Equals(a, b); }
    int32_t GetHashCode() const;

    // The value as a date-time; 0 whenever it is none.
    TDateTime ToDateTime(bool dates1904) const;
    // Text with the current settings (rich: runs only for a StringValue), or the invariant ones.
    TRichString ToRichString() const;
    TRichString ToRichStringInvariant() const;
    std::u16string ToString() const;

    static TCellValue FromSingleFormulaValue(const TSingleFormulaValue& value);
    TSingleFormulaValue ToSingleFormulaValue() const;
    TFormulaValue ToFormulaValue() const;
    static TCellValue FromFormulaValue(const TFormulaValue& value);

private:
    struct TFormulaPart {
        TSingleFormulaValue Result;
        TFormulaSpan Span;
    };
    std::u16string TextWith(bool invariant) const;

    TCellValueKind FKind = TCellValueKind::Empty;
    double FNumber = 0;
    TRichString FText;
    std::shared_ptr<const TFormulaPart> FFormula; // Formula values only
};

// -1, 0 or 1; kinds order Number < StringValue < Boolean < Error < Empty, a formula
// counting as its cached result.
int32_t CompareCellValues(const TCellValue& a, const TCellValue& b);
// Empty text for Empty, "TRUE"/"FALSE" for booleans, else ToString.
std::u16string CellValueToText(const TCellValue& value);
std::u16string CellValueToString(const TCellValue& value);
// "1", "true", "on" and "0", "false", "off" (case counts); other text raises InvalidCellValue.
bool TextToBool(std::u16string_view text);

} // namespace sorvelin::engine
