#pragma once
// Argument handling shared by the worksheet function families.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/formulas/eval/FormulaEvaluator.h"

namespace sorvelin::engine::evalfn {

inline TEvalValue Err(std::uint8_t code) {
    return TEvalValue::Error(code);
}
inline TEvalValue Num(double x) {
    return std::isfinite(x) ? TEvalValue::Number(x) : TEvalValue::Error(TEvalError::Num);
}
inline TEvalValue Bool(bool b) {
    return TEvalValue::Boolean(b);
}
inline TEvalValue Text(TFormulaEvaluator& ev, std::u16string s) {
    return TEvalValue::Text(ev.Keep(std::move(s)));
}
// A number as an int, clamped to the int range (NaN gives 0): arguments may be any double.
inline std::int32_t ClampInt(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}
inline bool IsMissing(const TEvalValue* a, std::int32_t argc, std::int32_t i) {
    return i >= argc || a[i].Kind == TEvalKind::Missing;
}

// Scalar argument readers: false with err set when the argument cannot be read.
struct TArgs {
    TFormulaEvaluator& Ev;
    const TEvalValue* A;
    std::int32_t N;
    std::uint8_t Error = TEvalError::None;

    TEvalValue Scalar(std::int32_t i) { return i < N ? Ev.ToScalar(A[i]) : TEvalValue::Missing(); }
    bool Missing(std::int32_t i) const { return IsMissing(A, N, i); }
    bool Number(std::int32_t i, double& x) {
        if (Error != TEvalError::None) return false;
        return EvalToNumber(Scalar(i), x, Error);
    }
    bool Number(std::int32_t i, double& x, double def) {
        if (Missing(i)) {
            x = def;
            return Error == TEvalError::None;
        }
        return Number(i, x);
    }
    bool Text(std::int32_t i, std::u16string& s) {
        if (Error != TEvalError::None) return false;
        return EvalToText(Scalar(i), s, Error);
    }
    bool Bool(std::int32_t i, bool& b, bool def) {
        if (Missing(i)) {
            b = def;
            return Error == TEvalError::None;
        }
        if (Error != TEvalError::None) return false;
        return EvalToBool(Scalar(i), b, Error);
    }
    TEvalValue Fail() const { return TEvalValue::Error(Error != TEvalError::None ? Error : TEvalError::Value); }
};

// Visits every value of an argument: a scalar once (direct = true), a range
// or array element by element (direct = false). A reference list visits each
// of its ranges; several sheets are walked sheet by sheet.
// The visitor returns false to stop.
bool ForEachValue(TFormulaEvaluator& ev, const TEvalValue& arg,
                  const std::function<bool(const TEvalValue& v, bool direct)>& visit);

// Numbers for the aggregates (SUM, AVERAGE, ...): direct numbers, booleans and
// number texts count, other direct text is #VALUE!; inside ranges only numbers
// count. The first error met is returned in err. With countAll (the A forms),
// texts in ranges count as 0 and booleans as 1 or 0.
bool CollectNumbers(TFormulaEvaluator& ev, const TEvalValue* args, std::int32_t argc, std::vector<double>& out,
                    std::uint8_t& err, bool countAll = false);

// A criterion of SUMIF, COUNTIF and the database functions.
struct TCriterion {
    std::int32_t Op = 0; // 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=
    TEvalValue Value;
    std::u16string TextValue;
    bool Wildcard = false;
    bool MatchEmpty = false;     // "=" or "" alone
    bool EmptyOnly = false;      // "=" alone: a formula's empty text is not empty
    bool TildeEscapesAll = true; // false: "~" escapes only "*" and "?" ("~~" stays two tildes)
    bool Matches(const TEvalValue& v) const;
};
TCriterion ParseCriterion(TFormulaEvaluator& ev, const TEvalValue& criterion);

// The shape and cells of a range or array argument, for functions that walk two
// ranges in step (SUMIF, SUMPRODUCT).
struct TGrid {
    std::int32_t Rows = 0, Cols = 0;
    bool IsRef = false;
    TEvalRef Ref;
    const TEvalArray* Arr = nullptr;
    TEvalValue Scalar;
    TEvalValue At(TFormulaEvaluator& ev, std::int32_t r, std::int32_t c) const;
};
// False for a reference list or a reference over several sheets.
bool MakeGrid(TFormulaEvaluator& ev, const TEvalValue& v, TGrid& grid, bool clip = true);

// Days since the date system's origin as year, month, day and back; the 1900
// system counts the non-existent 1900-02-29 as day 60.
bool SerialToDate(double serial, bool dates1904, int& year, int& month, int& day);
double DateToSerial(int year, int month, int day, bool dates1904);

} // namespace sorvelin::engine::evalfn
