/*
 * Reduces cell and formula values to plain ones, with dates replaced by serial numbers, and splits
 * a cell value into kind, number and error code. The normalisers take the date system from the
 * caller, because the same date has a different serial in each; CellValueToResultParts normalises
 * first and reads only the result.
 */
#include "engine/foundation/ValueNormalizers.h"

#include "engine/foundation/DvrDateTime.h"

namespace sorvelin::engine {

TCellValue NormalizeCellValue(const TCellValue& value, bool is1904) {
    switch (value.Kind()) {
    case TCellValueKind::DateTime:
        return TCellValue(DvrDateTime::ToOADate(is1904, value.AsDateTime()));
    case TCellValueKind::Formula:
        return TCellValue::FromSingleFormulaValue(value.FormulaResult());
    default:
        return value;
    }
}

TFormulaValue NormalizeFormulaValueArray(const TFormulaValue& value, bool is1904) {
    TFormulaValue v = value;
    // The array is reduced before the switch so that its top-left element also gets the date and
    // missing-argument treatment: an array starting with a date gives that date's serial.
    if (!v.IsScalar()) {
        const auto& rows = v.Values();
        if (!rows || rows->empty() || (*rows)[0].empty()) return TFormulaValue::Empty();
        v = TFormulaValue::FromSingle((*rows)[0][0]);
    }
    switch (v.Kind()) {
    case TFormulaValue::KindDateTime:
        return TFormulaValue::CreateNumber(DvrDateTime::ToOADate(is1904, v.Number()));
    case TFormulaValue::KindMissingArg:
        return TFormulaValue::CreateNumber(0);
    default:
        return v;
    }
}

TSingleFormulaValue NormalizeSingleFormulaValue(const TSingleFormulaValue& value, bool is1904) {
    if (value.IsDateTime()) return TSingleFormulaValue::CreateNumber(DvrDateTime::ToOADate(is1904, value.Number()));
    return value;
}

double CellValueToResultParts(const TCellValue& value, TCellValueKind& kind, int32_t& errorCode) {
    // Stored cells never hold a date-time; one that arrives here counts in the 1904 system.
    const TCellValue v = NormalizeCellValue(value, true);
    kind = v.Kind();
    errorCode = 255;
    switch (kind) {
    case TCellValueKind::Number:
        return v.AsNumber();
    case TCellValueKind::Error:
        errorCode = v.AsError();
        return 0;
    case TCellValueKind::Boolean:
        return v.AsBoolean() ? 1 : 0;
    // Text yields only whether it is empty, so "0" and "abc" both give 1.
    case TCellValueKind::StringValue:
        return v.ToString().empty() ? 0 : 1;
    default:
        return 0;
    }
}

} // namespace sorvelin::engine
