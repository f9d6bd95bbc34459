#pragma once
// The conversions between value kinds that operators and worksheet functions
// share: text read as a number, numbers written as text, comparison order.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/formulas/eval/EvalValue.h"

namespace sorvelin::engine {

// Text as a number the way a formula reads it: plain numbers, percent, money
// in the current culture (currency symbol, thousands separators, parentheses
// for negatives), and dates and times; false when it is none of these.
bool EvalTextToNumber(std::u16string_view text, double& value);
// A scalar as a number: empty and missing 0, booleans 1 or 0, text read as a
// number (#VALUE! when it is none); errors pass through. False with err set on failure.
bool EvalToNumber(const TEvalValue& v, double& value, std::uint8_t& err);
// A scalar as text: numbers as General shows them, booleans TRUE/FALSE.
bool EvalToText(const TEvalValue& v, std::u16string& text, std::uint8_t& err);
// A scalar as a boolean: numbers non-zero, "TRUE"/"FALSE" texts; other text #VALUE!.
bool EvalToBool(const TEvalValue& v, bool& value, std::uint8_t& err);
// The number as General writes it in formula text (up to 15 significant digits).
std::u16string EvalNumberToText(double x);
// Order of two scalars: numbers before texts before booleans; texts ignore case;
// empty counts as 0, "" or FALSE against the other side. -1, 0 or 1.
std::int32_t EvalCompare(const TEvalValue& a, const TEvalValue& b);
// Two numbers that agree in their first 15 significant digits (0.1+0.2 and 0.3).
bool EvalNumbersEqual15(double x, double y);
// Case-insensitive text comparison.
std::int32_t EvalCompareText(std::u16string_view a, std::u16string_view b);
// The error text (#DIV/0!, ...).
std::u16string_view EvalErrorText(std::uint8_t code);

} // namespace sorvelin::engine

namespace sorvelin::engine {
// ROUND: half away from zero at the given number of decimals (negative rounds
// to tens, hundreds, ...); the scaled value is first cleared of binary noise
// below 15 significant digits, so that 2.675 rounds to 2.68.
double EvalRound(double x, double digits);
} // namespace sorvelin::engine
