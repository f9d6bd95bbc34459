/*
 * Builds rectangles of cells and derives new ones by moving, transposing or shifting the bounds
 * between 0-based and 1-based. The deriving methods work on a copy of the object, so Valid carries
 * over and the original stays as it was. Size and shift arithmetic goes through two checked
 * helpers that raise IntegerOverflow instead of wrapping, while Create stores its bounds without
 * checking their order or range.
 */
#include "engine/foundation/XlsCellRange.h"
#include "engine/foundation/TextUtils.h"

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

[[noreturn]] void RaiseIntOverflow() {
    throw EDevuRerException(TEngineError::IntegerOverflow);
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t r = 0;
    // The builtin returns true when the exact sum does not fit in 32 bits; a plain signed addition
    // would be undefined behaviour there.
    if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
    return r;
}

std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
    std::int32_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
    return r;
}

} // namespace

TXlsCellRange TXlsCellRange::Create(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
    TXlsCellRange r;
    r.Valid = true;
    r.Left = left;
    r.Top = top;
    r.Right = right;
    r.Bottom = bottom;
    return r;
}

TXlsCellRange TXlsCellRange::CreateFromText(std::u16string_view text) {
    return ParseText(text);
}

TXlsCellRange TXlsCellRange::ParseText(std::u16string_view text) {
    if (text.empty()) Raise(TEngineError::InvalidRange, {u""});
    const std::u16string_view trimmed = TrimText(text);
    // The four bounds are carried over from the parsed 3-D range, its sheet span is not.
    const TXls3DRange r = TCellAddress::ParseRange(trimmed, -1, TCellAddress::A1Mode, 0, 0);
    return Create(r.Top, r.Left, r.Bottom, r.Right);
}

TXlsCellRange TXlsCellRange::CreateZero() {
    return Create(0, 0, 0, 0);
}

TXlsCellRange TXlsCellRange::CreateNull() {
    TXlsCellRange r = Create(-1, -1, -1, -1);
    // Create marks its result valid, so the flag has to be cleared afterwards.
    r.Valid = false;
    return r;
}

TXlsCellRange TXlsCellRange::FullRange() {
    return Create(1, 1, MaxRowCount(), MaxColCount());
}

TXlsCellRange TXlsCellRange::Transpose() const {
    TXlsCellRange r = *this;
    // Reads come from this object and writes go to the copy, so no bound is lost before it is
    // used.
    r.Top = Left;
    r.Left = Top;
    r.Bottom = Right;
    r.Right = Bottom;
    return r;
}

TXlsCellRange TXlsCellRange::OffsetTo(std::int32_t row, std::int32_t col) const {
    TXlsCellRange r = *this;
    r.Top = row;
    r.Left = col;
    // The distance between the bounds is kept: rows 2..5 moved to row 10 end at 10 + 3 = 13.
    r.Bottom = CheckedAdd(row, CheckedSub(Bottom, Top));
    r.Right = CheckedAdd(col, CheckedSub(Right, Left));
    return r;
}

TXlsCellRange TXlsCellRange::OffsetForInsertMode(std::int32_t row, std::int32_t col, std::int32_t mode) const {
    if (mode == 3) row = 0;
    if (mode == 2) col = 0;
    return OffsetTo(row, col);
}

std::int32_t TXlsCellRange::RowCount() const {
    // Both bounds are inclusive, hence the 1: rows 3..5 give 5 - 3 + 1 = 3.
    return CheckedAdd(CheckedSub(Bottom, Top), 1);
}
std::int32_t TXlsCellRange::ColCount() const {
    return CheckedAdd(CheckedSub(Right, Left), 1);
}

TXlsCellRange TXlsCellRange::ToZeroBased() const {
    TXlsCellRange r = *this;
    r.Top = CheckedSub(Top, 1);
    r.Left = CheckedSub(Left, 1);
    r.Bottom = CheckedSub(Bottom, 1);
    r.Right = CheckedSub(Right, 1);
    return r;
}

TXlsCellRange TXlsCellRange::ToOneBased() const {
    TXlsCellRange r = *this;
    r.Top = CheckedAdd(Top, 1);
    r.Left = CheckedAdd(Left, 1);
    r.Bottom = CheckedAdd(Bottom, 1);
    r.Right = CheckedAdd(Right, 1);
    return r;
}

std::int32_t TXlsCellRange::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(Valid, Left, Top, Right, Bottom));
}

// Takes left before top, unlike TXlsCellRange::Create; all are plain integers, so the compiler
// accepts swapped arguments.
TXls3DRange TXls3DRange::Create(std::int32_t sheetFirst, std::int32_t sheetLast, std::int32_t left, std::int32_t top,
                                std::int32_t right, std::int32_t bottom) {
    TXls3DRange r;
    r.Valid = true;
    r.Left = left;
    r.Top = top;
    r.Right = right;
    r.Bottom = bottom;
    r.SheetFirst = sheetFirst;
    r.SheetLast = sheetLast;
    return r;
}

} // namespace sorvelin::engine
