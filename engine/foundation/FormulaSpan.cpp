/*
 * Converts between the spans callers pass and the less-one numbers the record stores, checking
 * both directions for Int32 overflow. Zero and negative spans are accepted: 0 is stored as -1 and
 * reads back as 0.
 */
#include "engine/foundation/FormulaSpan.h"

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

namespace {

// Of all inputs only -2147483648 fails, as one less does not fit.
std::int32_t Stored(std::int32_t span) {
    std::int32_t r = 0;
    if (__builtin_sub_overflow(span, 1, &r)) throw EDevuRerException(TEngineError::IntegerOverflow);
    return r;
}

// The setters store at most 2147483646, so a span they wrote reads back without overflow.
std::int32_t Span(std::int32_t stored) {
    std::int32_t r = 0;
    if (__builtin_add_overflow(stored, 1, &r)) throw EDevuRerException(TEngineError::IntegerOverflow);
    return r;
}

} // namespace

TFormulaSpan TFormulaSpan::Create(std::int32_t rowSpan, std::int32_t colSpan, bool isTopLeft) {
    TFormulaSpan s;
    s.SetRowSpan(rowSpan);
    s.SetColSpan(colSpan);
    s.SetIsTopLeft(isTopLeft);
    return s;
}

std::int32_t TFormulaSpan::GetRowSpan() const {
    return Span(FRowSpanLess1);
}
std::int32_t TFormulaSpan::GetColSpan() const {
    return Span(FColSpanLess1);
}
void TFormulaSpan::SetRowSpan(std::int32_t value) {
    FRowSpanLess1 = Stored(value);
}
void TFormulaSpan::SetColSpan(std::int32_t value) {
    FColSpanLess1 = Stored(value);
}

} // namespace sorvelin::engine
