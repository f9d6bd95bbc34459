#pragma once
// Values are normalised before they are stored: dates become serial numbers in the
// workbook's date system and formulas their cached result, so stored cells never
// hold the DateTime kind.
#include "engine/foundation/CellValue.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

TCellValue NormalizeCellValue(const TCellValue& value, bool is1904);
// Arrays become their top-left element (empty without rows or columns), missing
// arguments the number 0, dates their serial.
TFormulaValue NormalizeFormulaValueArray(const TFormulaValue& value, bool is1904);
TSingleFormulaValue NormalizeSingleFormulaValue(const TSingleFormulaValue& value, bool is1904);
// The kind of the normalised value, its error code (255 when not an error) and its
// number: the number itself, 1 or 0 for a boolean and for non-empty or empty text,
// 0 for an error and every other kind.
double CellValueToResultParts(const TCellValue& value, TCellValueKind& kind, int32_t& errorCode);

} // namespace sorvelin::engine
