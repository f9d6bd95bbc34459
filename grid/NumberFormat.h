#pragma once
// Number formatting for export with a user-editable printf-style format. The
// format is parsed here and must hold exactly one numeric conversion; nothing
// of it reaches the C library's printf, and the process locale plays no part.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::grid {

// A cell text that is a number: optional sign, digits with an optional decimal
// point, optional exponent; surrounding spaces and control characters allowed.
// isInteger is true when it has neither point nor exponent and fits in 64 bits.
bool ParseCellNumber(std::u16string_view text, double& value, bool& isInteger, int64_t& intValue);

// Formats with one conversion of f F e E g G (FormatFloat) or d i u x X
// (FormatInteger), with the flags - + space 0, a width and a precision (each at
// most 100); "%%" is a percent sign. False for any other format.
bool FormatFloat(std::u16string_view format, double value, std::u16string& out);
bool FormatInteger(std::u16string_view format, int64_t value, std::u16string& out);

} // namespace sorvelin::grid
