/*
 * Implements the arithmetic of cell and area references: resolving them from a base cell, moving
 * them, and turning them into #REF! when their target is gone. The plain classes store actual
 * positions, while the N classes store signed offsets in their relative parts and wrap every
 * result around the sheet edges. Both share the same GetActual accessors, which reach the right
 * arithmetic through the virtual CalcRow and CalcCol. Errors are recorded in the token id alone,
 * so a reference keeps its class and its coordinates when it becomes #REF!.
 */
#include "engine/formulas/BaseRefToken.h"

#include <algorithm>

#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

namespace {

// Counts rows, so it is one more than the last index. Any format other than 0 and 1 gets the
// engine's own limit.
std::int64_t RowsOfFormat(std::int32_t format) {
    switch (format) {
    case 0:
        return 16384;
    case 1:
        return 65536;
    default:
        return static_cast<std::int64_t>(MaxRowIndex()) + 1;
    }
}

std::int64_t ColsOfFormat(std::int32_t format) {
    return format == 0 || format == 1 ? 256 : static_cast<std::int64_t>(MaxColIndex()) + 1;
}

// The remainder of a negative value is negative in C++, so n is added back: with n = 256, -1
// becomes 255 and 256 becomes 0.
std::int32_t Wrap(std::int64_t value, std::int64_t n) {
    const std::int64_t r = value % n;
    return static_cast<std::int32_t>(r < 0 ? r + n : r);
}

// Shifts the range up by half, wraps, and shifts back. With n = 256, 200 becomes 328, wraps to 72
// and ends as -56, which reaches the same cell modulo 256. The upper half is exclusive: 128
// becomes -128.
std::int32_t WrapSigned(std::int64_t value, std::int64_t n) {
    return static_cast<std::int32_t>(Wrap(value + n / 2, n) - n / 2);
}

// The first two ids are the error forms of the plain and N classes, the last two those of the 3-D
// classes. SetRefError in each class must land on one of these, or IsRefError would miss it.
bool IsErrorBaseId(std::int32_t baseId) {
    return baseId == 0x2A || baseId == 0x2B || baseId == 0x3C || baseId == 0x3D;
}

// An N reference made #REF! keeps its error id in the plain form: both forms
// share the error ids 0x2A and 0x2B.
std::int32_t AbsoluteIdOf(std::int32_t id) {
    return IsErrorBaseId(GetBaseTokenId(id)) ? id : id - 8;
}

} // namespace

std::int32_t WrapRow(std::int64_t value, std::int32_t format) {
    return Wrap(value, RowsOfFormat(format));
}

std::int32_t WrapCol(std::int64_t value, std::int32_t format) {
    return Wrap(value, ColsOfFormat(format));
}

std::int32_t WrapRowOffset(std::int64_t value, bool absolute, std::int32_t format) {
    return absolute ? static_cast<std::int32_t>(value) : WrapSigned(value, RowsOfFormat(format));
}

std::int32_t WrapColOffset(std::int64_t value, bool absolute, std::int32_t format) {
    return absolute ? static_cast<std::int32_t>(value) : WrapSigned(value, ColsOfFormat(format));
}

// Takes the last index rather than the size: lastIndex 255 wraps by 256, so 200 becomes -56.
std::int32_t WrapOffset(std::int64_t value, std::int32_t lastIndex) {
    return WrapSigned(value, static_cast<std::int64_t>(lastIndex) + 1);
}

std::int32_t MaxRowForFormat(std::int32_t format) {
    return static_cast<std::int32_t>(RowsOfFormat(format) - 1);
}

std::int32_t MaxColForFormat(std::int32_t format) {
    return static_cast<std::int32_t>(ColsOfFormat(format) - 1);
}

// TBaseRefToken

std::int32_t TBaseRefToken::CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const {
    return absolute ? row : row + offset;
}

std::int32_t TBaseRefToken::CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const {
    return absolute ? col : col + offset;
}

// Reached by every class without an override. That includes the 3-D N classes, so IsRelativeToCell
// being true does not mean that this call will succeed.
std::unique_ptr<TBaseRefToken> TBaseRefToken::ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                              std::int32_t format) const {
    Raise(TEngineError::InternalError);
}

bool TBaseRefToken::IsRefError() const {
    return IsErrorBaseId(GetBaseId());
}

// The guard makes SetRefError repeatable: 0x24 + 6 gives 0x2A, and a second call would otherwise
// move the id on to 0x30, which is no error id.
void TBaseRefToken::AddToIdUnlessError(std::int32_t delta) {
    if (!IsRefError()) FId += delta;
}

void TBaseRefToken::ShiftCoordinate(std::int32_t& part, std::int32_t start, bool deleting, std::int32_t lastIndex,
                                    std::int32_t offset) {
    // The deleted block runs from start up to, but not including, start - offset. With start 10
    // and offset -3, parts 10 to 12 become #REF! and keep their value, while 13 moves to 10. A
    // negative start switches this test off, leaving only the bounds check below.
    if (deleting && offset < 0 && start >= 0 && part >= start &&
        static_cast<std::int64_t>(part) < static_cast<std::int64_t>(start) - offset) {
        SetRefError();
        return;
    }
    // The sum is taken in 64 bits so that a large offset cannot overflow before the bounds check.
    const std::int64_t moved = static_cast<std::int64_t>(part) + offset;
    if (moved < 0 || moved > lastIndex)
        SetRefError();
    else
        part = static_cast<std::int32_t>(moved);
}

// TRefToken and its forms

TTokenPtr TRefToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TRefToken>(FId, FRow, FCol, FRowAbsolute, FColAbsolute).release());
}

bool TRefToken::SameToken(const TBaseParsedToken* other) const {
    // Rejects null and other classes first, which is what makes the static_cast below valid. The
    // id is compared too, so a #REF! form differs from a live reference with the same coordinates.
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TRefToken*>(other);
    return o->FId == FId && o->FRow == FRow && o->FCol == FCol && o->FRowAbsolute == FRowAbsolute &&
           o->FColAbsolute == FColAbsolute;
}

// Wraps just the relative parts; an absolute part is an actual position and is stored unchanged.
TRefNToken::TRefNToken(std::int32_t id, std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute,
                       std::int32_t format)
    : TRefToken(id, WrapRowOffset(row, rowAbsolute, format), WrapColOffset(col, colAbsolute, format), rowAbsolute,
                colAbsolute) {}

// Format 2 is the largest sheet, so wrapping again leaves offsets made for a smaller one intact.
// Format 1 would fold a row offset of 40000 to -25536.
TTokenPtr TRefNToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TRefNToken>(FId, FRow, FCol, FRowAbsolute, FColAbsolute, 2).release());
}

// Wraps on the engine's sheet size, whatever format the token was built with: an offset of -1 seen
// from row 0 gives the last row, 1048575. The 64-bit cast keeps the sum from overflowing first.
std::int32_t TRefNToken::CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const {
    return absolute ? row : WrapRow(static_cast<std::int64_t>(row) + baseRow + offset, 2);
}

std::int32_t TRefNToken::CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const {
    return absolute ? col : WrapCol(static_cast<std::int64_t>(col) + baseCol + offset, 2);
}

std::unique_ptr<TBaseRefToken> TRefNToken::ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                           std::int32_t format) const {
    // Wraps by the caller's format, unlike CalcRow: an offset of -1 from row 0 gives 65535 in
    // format 1. The absolute flags carry over, so a part that was relative stays marked so while
    // now holding an actual row.
    const std::int32_t row = FRowAbsolute ? FRow : WrapRow(static_cast<std::int64_t>(FRow) + baseRow, format);
    const std::int32_t col = FColAbsolute ? FCol : WrapCol(static_cast<std::int64_t>(FCol) + baseCol, format);
    // A live id drops by 8, for example from 0x2C to 0x24, the id that TRefToken's own SetRefError
    // expects to start from.
    return std::make_unique<TRefToken>(AbsoluteIdOf(FId), row, col, FRowAbsolute, FColAbsolute);
}

// Wrapping keeps the offset in its signed range: in format 1, 32767 moved by 1 becomes -32768, the
// same row modulo 65536.
void TRefNToken::OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {
    if (!FRowAbsolute) FRow = WrapRowOffset(static_cast<std::int64_t>(FRow) + rowOffset, false, format);
    if (!FColAbsolute) FCol = WrapColOffset(static_cast<std::int64_t>(FCol) + colOffset, false, format);
}

TTokenPtr TRef3dToken::CloneIfNeeded() const {
    return TTokenPtr(
        std::make_unique<TRef3dToken>(FId, FExternSheet, FRow, FCol, FRowAbsolute, FColAbsolute).release());
}

bool TRef3dToken::SameToken(const TBaseParsedToken* other) const {
    // The base comparison must come first, because it rules out null and other classes before the
    // cast is evaluated.
    return TRefToken::SameToken(other) && static_cast<const TRef3dToken*>(other)->FExternSheet == FExternSheet;
}

TRef3dNToken::TRef3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row, std::int32_t col,
                           bool rowAbsolute, bool colAbsolute, std::int32_t format)
    : TRef3dToken(id, externSheet, WrapRowOffset(row, rowAbsolute, format), WrapColOffset(col, colAbsolute, format),
                  rowAbsolute, colAbsolute) {}

TTokenPtr TRef3dNToken::CloneIfNeeded() const {
    return TTokenPtr(
        std::make_unique<TRef3dNToken>(FId, FExternSheet, FRow, FCol, FRowAbsolute, FColAbsolute, 2).release());
}

// Repeats the TRefNToken arithmetic because this class derives from TRef3dToken; a change to the
// wrapping rule has to be made in both, and in the area N classes.
std::int32_t TRef3dNToken::CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const {
    return absolute ? row : WrapRow(static_cast<std::int64_t>(row) + baseRow + offset, 2);
}

std::int32_t TRef3dNToken::CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const {
    return absolute ? col : WrapCol(static_cast<std::int64_t>(col) + baseCol + offset, 2);
}

void TRef3dNToken::OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {
    if (!FRowAbsolute) FRow = WrapRowOffset(static_cast<std::int64_t>(FRow) + rowOffset, false, format);
    if (!FColAbsolute) FCol = WrapColOffset(static_cast<std::int64_t>(FCol) + colOffset, false, format);
}

// TAreaToken and its forms

TTokenPtr TAreaToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TAreaToken>(FId, FRow1, FCol1, FRow1Absolute, FCol1Absolute, FRow2, FCol2,
                                                  FRow2Absolute, FCol2Absolute)
                         .release());
}

bool TAreaToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TAreaToken*>(other);
    return o->FId == FId && o->FRow1 == FRow1 && o->FCol1 == FCol1 && o->FRow2 == FRow2 && o->FCol2 == FCol2 &&
           o->FRow1Absolute == FRow1Absolute && o->FCol1Absolute == FCol1Absolute &&
           o->FRow2Absolute == FRow2Absolute && o->FCol2Absolute == FCol2Absolute;
}

// Reads only the rows of range, so the caller decides whether the area's columns are affected.
// With count -1 and rows 5 to 7, deleted is -3 and the rows from 8 on move up by 3. The corners
// are taken to be in order, first row above second.
void TAreaToken::DeleteRows(std::int32_t baseRow, std::int32_t count, const TXlsCellRange& range) {
    // Relative rows are offsets from the cell, not positions that could be shifted by the
    // deletion. Past this line the stored rows equal r1 and r2.
    if (IsRelativeToCell() && !(FRow1Absolute && FRow2Absolute)) return;
    const std::int32_t top = range.Top;
    const std::int32_t deleted = count * (range.Bottom - range.Top + 1);
    const std::int32_t last = MaxRowIndex();
    const std::int32_t r1 = GetActualRow1(baseRow);
    const std::int32_t r2 = GetActualRow2(baseRow);
    if (r1 >= top) {
        // The area starts and ends inside the deleted block, so nothing of it is left.
        if (r2 < top - deleted) {
            SetRefError();
            return;
        }
        // Moves the first row up by the deleted height but never above top: with rows 5 to 7
        // deleted, area 6 to 10 becomes 5 to 7. Deleting is passed as false because a first row
        // inside the block must be clamped, not turned into #REF!.
        ShiftRow1(top, std::max(top - r1, deleted), false, last);
        // An area reaching the last row keeps that end, so a whole-column reference stays whole.
        if (r2 < last) ShiftRow2(top, deleted, false, last);
    } else if (r2 < last && r2 >= top) {
        // The area starts above the block, so its end may retreat no further than top - 1. With
        // rows 5 to 7 deleted, area 2 to 6 becomes 2 to 4, and 2 to 9 becomes 2 to 6.
        ShiftRow2(top, std::max(top - r2 - 1, deleted), false, last);
    }
}

void TAreaToken::DeleteCols(std::int32_t baseCol, std::int32_t count, const TXlsCellRange& range) {
    // Areas relative to their cell are left alone, as for rows.
    if (IsRelativeToCell() && !(FCol1Absolute && FCol2Absolute)) return;
    const std::int32_t left = range.Left;
    const std::int32_t deleted = count * (range.Right - range.Left + 1);
    const std::int32_t last = MaxColIndex();
    const std::int32_t c1 = GetActualCol1(baseCol);
    const std::int32_t c2 = GetActualCol2(baseCol);
    if (c1 >= left) {
        if (c2 < left - deleted) {
            SetRefError();
            return;
        }
        // With columns 3 and 4 deleted, area 4 to 8 becomes 3 to 6: the first column stops at left
        // while the last moves the full 2.
        ShiftCol1(left, std::max(left - c1, deleted), false, last);
        if (c2 < last) ShiftCol2(left, deleted, false, last);
    } else if (c2 < last && c2 >= left) {
        ShiftCol2(left, std::max(left - c2 - 1, deleted), false, last);
    }
}

TAreaNToken::TAreaNToken(std::int32_t id, std::int32_t row1, std::int32_t col1, bool row1Absolute, bool col1Absolute,
                         std::int32_t row2, std::int32_t col2, bool row2Absolute, bool col2Absolute,
                         std::int32_t format)
    : TAreaToken(id, WrapRowOffset(row1, row1Absolute, format), WrapColOffset(col1, col1Absolute, format), row1Absolute,
                 col1Absolute, WrapRowOffset(row2, row2Absolute, format), WrapColOffset(col2, col2Absolute, format),
                 row2Absolute, col2Absolute) {}

TTokenPtr TAreaNToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TAreaNToken>(FId, FRow1, FCol1, FRow1Absolute, FCol1Absolute, FRow2, FCol2,
                                                   FRow2Absolute, FCol2Absolute, 2)
                         .release());
}

// Each corner wraps by itself, so the second can end up above the first: offsets 0 and 5 from row
// 1048573 give rows 1048573 and 2.
std::int32_t TAreaNToken::CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const {
    return absolute ? row : WrapRow(static_cast<std::int64_t>(row) + baseRow + offset, 2);
}

std::int32_t TAreaNToken::CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const {
    return absolute ? col : WrapCol(static_cast<std::int64_t>(col) + baseCol + offset, 2);
}

std::unique_ptr<TBaseRefToken> TAreaNToken::ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                            std::int32_t format) const {
    auto row = [&](std::int32_t part, bool absolute) {
        return absolute ? part : WrapRow(static_cast<std::int64_t>(part) + baseRow, format);
    };
    auto col = [&](std::int32_t part, bool absolute) {
        return absolute ? part : WrapCol(static_cast<std::int64_t>(part) + baseCol, format);
    };
    return std::make_unique<TAreaToken>(AbsoluteIdOf(FId), row(FRow1, FRow1Absolute), col(FCol1, FCol1Absolute),
                                        FRow1Absolute, FCol1Absolute, row(FRow2, FRow2Absolute),
                                        col(FCol2, FCol2Absolute), FRow2Absolute, FCol2Absolute);
}

// Corners move independently, so an area with one absolute corner changes size as its relative
// corner moves.
void TAreaNToken::OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {
    if (!FRow1Absolute) FRow1 = WrapRowOffset(static_cast<std::int64_t>(FRow1) + rowOffset, false, format);
    if (!FCol1Absolute) FCol1 = WrapColOffset(static_cast<std::int64_t>(FCol1) + colOffset, false, format);
    if (!FRow2Absolute) FRow2 = WrapRowOffset(static_cast<std::int64_t>(FRow2) + rowOffset, false, format);
    if (!FCol2Absolute) FCol2 = WrapColOffset(static_cast<std::int64_t>(FCol2) + colOffset, false, format);
}

TTokenPtr TArea3dToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TArea3dToken>(FId, FExternSheet, FRow1, FCol1, FRow1Absolute, FCol1Absolute,
                                                    FRow2, FCol2, FRow2Absolute, FCol2Absolute)
                         .release());
}

bool TArea3dToken::SameToken(const TBaseParsedToken* other) const {
    return TAreaToken::SameToken(other) && static_cast<const TArea3dToken*>(other)->FExternSheet == FExternSheet;
}

TArea3dNToken::TArea3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row1, std::int32_t col1,
                             bool row1Absolute, bool col1Absolute, std::int32_t row2, std::int32_t col2,
                             bool row2Absolute, bool col2Absolute, std::int32_t format)
    : TArea3dToken(id, externSheet, WrapRowOffset(row1, row1Absolute, format),
                   WrapColOffset(col1, col1Absolute, format), row1Absolute, col1Absolute,
                   WrapRowOffset(row2, row2Absolute, format), WrapColOffset(col2, col2Absolute, format), row2Absolute,
                   col2Absolute) {}

TTokenPtr TArea3dNToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TArea3dNToken>(FId, FExternSheet, FRow1, FCol1, FRow1Absolute, FCol1Absolute,
                                                     FRow2, FCol2, FRow2Absolute, FCol2Absolute, 2)
                         .release());
}

std::int32_t TArea3dNToken::CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const {
    return absolute ? row : WrapRow(static_cast<std::int64_t>(row) + baseRow + offset, 2);
}

std::int32_t TArea3dNToken::CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const {
    return absolute ? col : WrapCol(static_cast<std::int64_t>(col) + baseCol + offset, 2);
}

void TArea3dNToken::OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {
    if (!FRow1Absolute) FRow1 = WrapRowOffset(static_cast<std::int64_t>(FRow1) + rowOffset, false, format);
    if (!FCol1Absolute) FCol1 = WrapColOffset(static_cast<std::int64_t>(FCol1) + colOffset, false, format);
    if (!FRow2Absolute) FRow2 = WrapRowOffset(static_cast<std::int64_t>(FRow2) + rowOffset, false, format);
    if (!FCol2Absolute) FCol2 = WrapColOffset(static_cast<std::int64_t>(FCol2) + colOffset, false, format);
}

TBaseRefToken* AsBaseRefToken(TBaseParsedToken* token) {
    return dynamic_cast<TBaseRefToken*>(token);
}

// Also matches the N and 3-D forms, which derive from TRefToken, so code that treats 3-D
// references differently must test AsRef3dToken as well. Areas give null. A #REF! token still
// matches; IsRefError tells it apart.
TRefToken* AsRefToken(TBaseParsedToken* token) {
    return dynamic_cast<TRefToken*>(token);
}

TAreaToken* AsAreaToken(TBaseParsedToken* token) {
    return dynamic_cast<TAreaToken*>(token);
}

TRef3dToken* AsRef3dToken(TBaseParsedToken* token) {
    return dynamic_cast<TRef3dToken*>(token);
}

TArea3dToken* AsArea3dToken(TBaseParsedToken* token) {
    return dynamic_cast<TArea3dToken*>(token);
}

} // namespace sorvelin::engine
