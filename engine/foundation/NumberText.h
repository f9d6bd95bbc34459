#pragma once
// Numbers to text and back. Functions that take a settings flag use the
// current format settings for 1 and the invariant ones for 0; the others take
// the settings themselves.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

struct TFormatSettings;

// The engine's number-to-text rule: 15 significant digits; exponent form
// ("#.##############E+00") when x is not 0 and |x| <= 0.001 or |x| >= 1e14.
std::u16string FormatDoubleText(int settingsFlag, double x);
std::u16string FormatDoubleText(double x); // invariant
std::u16string DoubleToStrInv(double x);
// FormatDoubleText, or 17 significant digits when that text does not read back as x.
std::u16string FormatDoubleRoundTrip(int settingsFlag, double x);
// General format with at most `precision` significant digits and at least
// `digits` exponent digits (no minimum over 4), "+" before a positive exponent.
std::u16string FloatToStrGeneralExp(int precision, int digits, const TFormatSettings& settings, double x);
// The general format itself: fixed while the value has at most `precision`
// integer digits and is at least 0.0001, else "d.dddE-d" (no "+" sign).
std::u16string FloatToStrGeneral(double x, int precision, int digits, const TFormatSettings& settings);
// A number pattern: "0" and "#" digits, "." decimal point, "," thousands,
// "E+00" / "E-00" exponents, quoted literals, up to three ";" sections
// (positive; negative; zero).
std::u16string FormatFloatPattern(std::u16string_view pattern, double x, const TFormatSettings& settings);

// Float parsing with the settings' decimal separator: optional blanks around,
// a sign, digits, decimals, an exponent. No thousands separators.
bool TryStrToFloat(std::u16string_view text, double& value, const TFormatSettings& settings);
// Removes thousands separators standing at group positions first.
bool TryStrToDoubleFmt(std::u16string_view text, double& value, const TFormatSettings& settings);
double StrToDoubleFmt(std::u16string_view text, int settingsFlag); // NotAFloat on bad text
double StrToDoubleInv(std::u16string_view text);

// Decimal integers (NotAnInteger on bad text or overflow for the raising forms).
std::int32_t ParseInt(std::u16string_view text);
std::int32_t StrToIntInv(std::u16string_view text);
std::int64_t ParseInt64(std::u16string_view text);
std::int64_t StrToInt64Inv(std::u16string_view text);
bool TryStrToIntInv(std::u16string_view text, std::int32_t& value);
bool TryStrToInt64Inv(std::u16string_view text, std::int64_t& value);
bool TryStrToIntStyles(std::u16string_view text, std::int32_t& value);
std::int32_t HexToInt(std::u16string_view text);

std::u16string IntToStrPlain(std::int64_t value);
std::u16string IntToStrInv(std::int64_t value);
std::u16string Int64ToStrInv(std::int64_t value);

// Rounding: halves go to the even neighbour unless said otherwise.
std::int32_t TruncToInt32(double x); // rounds; RangeCheck outside Int32
std::int64_t TruncToInt64(double x); // rounds; RangeCheck outside Int64
double TruncValue(double x);         // toward zero
double FloorValue(double x);
double CeilingValue(double x);
double RoundValue(double x);
double RoundToDigits(int digits, double x); // digits -20..20, else RangeCheck
double RoundTo8Digits(double x);
// With halfUp set, a positive value whose fraction is exactly 0.5 rounds up.
double RoundValueHalfUp(double x, bool halfUp);
double FloatRemainder(double a, double b);   // frac(b / a) * a
double FloatModPositive(double a, double b); // ((b mod a) + a) mod a
double BoundedExp(double x);                 // infinity above 709.78.., 0 below -745.13..
bool IsInfiniteValue(double x);
double DayDifference(double first, double second); // negative when first is later
double TicksToMilliseconds(std::int64_t ticks);    // 100-ns ticks

// -1, 0 or 1; doubles equal within max(min(|a|, |b|) * 1e-12, 1e-12) compare 0.
int CompareDouble(double a, double b);
int CompareInt(std::int64_t a, std::int64_t b);
int CompareByte(std::uint8_t a, std::uint8_t b);
int CompareChar(char16_t a, char16_t b);

} // namespace sorvelin::engine
