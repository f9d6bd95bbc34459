/*
 * Holds cell formulas, with the array and table blocks anchored at them, and writes them to xls
 * and Pocket Excel streams. A formula is held as tokens of its own, as tokens shared with other
 * cells, or as the bytes read from the file; setting tokens discards those bytes. The last result
 * sits beside it, simple kinds as a plain number and the rest as a separate object. Saving a
 * formula also writes its array or table block and then its text result, and the size methods have
 * to count the same bytes. TFormulaCache chains the records through links in the records
 * themselves.
 */
#include "engine/model/FormulaRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/PxlStream.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SharedFormula.h"
#include "engine/model/StringRecord.h"

namespace sorvelin::engine {

namespace {

// Function tokens into the cache when one is given (a copy into another workbook).
std::unique_ptr<TParsedTokenList> CloneTokens(const TParsedTokenList* tokens, TFunctionCache* cache = nullptr) {
    return tokens ? tokens->Clone(cache != nullptr, cache) : nullptr;
}

// Null tokens give an empty body and a token size of 0. Callers write tokenSize into the record
// but put out the whole of data, so the two lengths are kept apart.
TBytes FormulaBytes(IFormulaWorkbook* workbook, const TParsedTokenList* tokens, std::int32_t formulaType,
                    std::int32_t& tokenSize) {
    TBytes data;
    tokenSize = 0;
    if (tokens) ConvertToXlsBytes(workbook, *tokens, formulaType, data, tokenSize);
    return data;
}

std::uint16_t CheckedBodySize(std::int64_t size) {
    // The size field of a record is one word: 65536 would wrap to 0, so a longer body raises
    // instead.
    if (size > 0xFFFF) Raise(TEngineError::RecordTooLong, {size});
    return static_cast<std::uint16_t>(size);
}

} // namespace

// ---- TArrayRecord ----

TArrayRecord::TArrayRecord(std::unique_ptr<TParsedTokenList> tokens, const TXlsCellRange& range)
    : FTokens(std::move(tokens)), FRange(range) {}

TArrayRecord::~TArrayRecord() = default;

std::unique_ptr<TArrayRecord> TArrayRecord::CreateWithTokens(std::int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                                                             const TXlsCellRange& range) {
    return std::make_unique<TArrayRecord>(std::move(tokens), range);
}

std::unique_ptr<TArrayRecord> TArrayRecord::CreateFromBody(std::int32_t id, std::span<const std::uint8_t> body) {
    // The fixed part is 14 bytes: 6 for the range, 2 for the options, 4 kept bytes and 2 for the
    // token size.
    if (body.size() < 14) RaiseFileInvalid();
    // The body holds both rows before both columns, while Create takes top, left, bottom, right;
    // hence the crossed order.
    const TXlsCellRange range =
        TXlsCellRange::Create(body[0] | (body[1] << 8), body[4], body[2] | (body[3] << 8), body[5]);
    auto array = std::make_unique<TArrayRecord>(nullptr, range);
    array->Options = static_cast<std::uint16_t>(body[6] | (body[7] << 8));
    std::copy_n(body.begin() + 8, 4, array->KeptBytes.begin());
    array->Calculated = false;
    array->FStoredTokenSize = body[12] | (body[13] << 8);
    // The tokens may end before the body does, and what follows them is kept too: a body of 40
    // bytes with a token size of 20 stores 26 bytes.
    if (static_cast<std::size_t>(array->FStoredTokenSize) > body.size() - 14) RaiseFileInvalid();
    array->FStoredFormula.assign(body.begin() + 14, body.end());
    return array;
}

// The stored bytes have to go along with the old tokens: with null tokens FormulaBody would
// otherwise bring back the formula as it was read.
void TArrayRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTokens = std::move(tokens);
    FStoredFormula.clear();
    FStoredTokenSize = 0;
}

TBytes TArrayRecord::FormulaBody(std::int32_t& tokenSize) const {
    // A formula whose tokens were never set goes out byte for byte as it came in.
    if (!FTokens && !FStoredFormula.empty()) {
        tokenSize = FStoredTokenSize;
        return FStoredFormula;
    }
    return FormulaBytes(Workbook, FTokens.get(), static_cast<std::int32_t>(TFormulaType::Cell), tokenSize);
}

TRecordPtr TArrayRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    TRecordPtr copy = CloneInto(CopyFunctionCacheOf(sheetInfo));
    static_cast<TArrayRecord&>(*copy).Calculated = false;
    return copy;
}

TRecordPtr TArrayRecord::ShallowClone() const {
    return CloneInto(nullptr);
}

// Copies the tokens and the stored bytes alike, so the copy is in the same form as its source. A
// null cache means a copy within the workbook.
TRecordPtr TArrayRecord::CloneInto(TFunctionCache* cache) const {
    auto copy = std::make_unique<TArrayRecord>(CloneTokens(FTokens.get(), cache), FRange);
    copy->Workbook = Workbook;
    copy->Options = Options;
    copy->KeptBytes = KeptBytes;
    copy->Calculated = Calculated;
    copy->FStoredFormula = FStoredFormula;
    copy->FStoredTokenSize = FStoredTokenSize;
    return TRecordPtr(copy.release());
}

std::int32_t TArrayRecord::TotalSizeNoHeaders() {
    std::int32_t tokenSize = 0;
    // The 14 bytes are the fixed part that WriteForFormula puts before the formula; the two must
    // agree.
    return 14 + static_cast<std::int32_t>(FormulaBody(tokenSize).size());
}

void TArrayRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    // Only written after its anchor formula, which knows where the block stands now.
    Raise(TEngineError::InternalError);
}

void TArrayRecord::WriteForFormula(IDataStream& stream, std::int32_t anchorRow, std::int32_t anchorCol) {
    std::int32_t tokenSize = 0;
    const TBytes data = FormulaBody(tokenSize);
    stream.WriteHeader(ArrayRecordId, CheckedBodySize(14 + static_cast<std::int64_t>(data.size())));
    // The block follows its anchor: inserted or deleted rows and columns moved it.
    stream.WriteRow(anchorRow);
    // Only the size of the block is used here: 3 rows by 2 columns anchored at row 9, column 2 go
    // out as rows 9 to 11 and columns 2 to 3.
    stream.WriteRow(anchorRow + RowCount() - 1);
    stream.WriteColByte(anchorCol);
    stream.WriteColByte(anchorCol + ColCount() - 1);
    stream.WriteWord(Options);
    // The four bytes from the file go back only while the array has not been calculated since.
    if (Calculated)
        stream.WriteCardinal(0);
    else
        stream.Write(KeptBytes, 4);
    stream.WriteWord(static_cast<std::uint16_t>(tokenSize));
    stream.Write(data, static_cast<std::int32_t>(data.size()));
}

// ---- TTableRecord ----

std::unique_ptr<TTableRecord> TTableRecord::CreateWithData(std::int32_t id, std::int32_t firstInputRow,
                                                           std::int32_t firstInputCol, std::int32_t secondInputRow,
                                                           std::int32_t secondInputCol, std::int32_t right,
                                                           std::int32_t bottom, std::int32_t left, std::int32_t top,
                                                           std::int32_t flags) {
    auto r = std::make_unique<TTableRecord>();
    r->FFirstInputRow = firstInputRow;
    r->FFirstInputCol = firstInputCol;
    r->FSecondInputRow = secondInputRow;
    r->FSecondInputCol = secondInputCol;
    // The corners arrive in the order right, bottom, left, top and are all plain integers, so
    // swapped arguments would compile unnoticed.
    r->FRight = right;
    r->FBottom = bottom;
    r->FLeft = left;
    r->FTop = top;
    r->FFlags = flags;
    return r;
}

std::unique_ptr<TTableRecord> TTableRecord::CreateFromBody(std::int32_t id, std::span<const std::uint8_t> body) {
    if (body.size() < 16) RaiseFileInvalid();
    auto word = [&](std::size_t at) {
        return static_cast<std::int32_t>(LoadLittleEndian<std::uint16_t>(body.data() + at));
    };
    auto r = std::make_unique<TTableRecord>();
    r->FTop = word(0);
    r->FBottom = word(2);
    r->FLeft = body[4];
    r->FRight = body[5];
    // Bit 1 is dropped on reading and so is not written back for a loaded table.
    r->FFlags = word(6) & ~0x0002;
    r->FFirstInputRow = word(8);
    r->FFirstInputCol = word(10);
    r->FSecondInputRow = word(12);
    r->FSecondInputCol = word(14);
    // A longer body, as one other writer makes it, gives the first input's row
    // and column four bytes each and the second input's after them.
    if (body.size() >= 18) {
        // Here the first input's row is still word 8, its column is word 12, and the second input
        // is in words 16 and 18; the high halves are not read. A body of 18 or 19 bytes cannot
        // hold the second input, which then becomes row 0, column 0.
        r->FFirstInputCol = word(12);
        r->FSecondInputRow = body.size() >= 20 ? word(16) : 0;
        r->FSecondInputCol = body.size() >= 20 ? word(18) : 0;
    }
    // Brings a deleted input cell to one form, -1 for row and column with its bit set. Either sign
    // is enough: the bit itself, or a column past 255 such as the 0xFFFF that SaveToStream writes.
    // Bit 0x10 belongs to the first input, 0x20 to the second.
    auto check = [&](std::int32_t& row, std::int32_t& col, std::int32_t deletedBit) {
        if (col > 255 || col < 0 || (r->FFlags & deletedBit)) {
            row = -1;
            col = -1;
            r->FFlags |= deletedBit;
        }
    };
    check(r->FFirstInputRow, r->FFirstInputCol, 0x10);
    check(r->FSecondInputRow, r->FSecondInputCol, 0x20);
    return r;
}

// Sums are made in 64 bits so that a large offset cannot overflow, and both limits are checked
// before a field is assigned: when this raises, the range is unchanged. The messages count rows
// and columns from 1.
void TTableRecord::ShiftRange(std::int32_t rows, std::int32_t cols) {
    const std::int64_t top = static_cast<std::int64_t>(FTop) + rows, bottom = static_cast<std::int64_t>(FBottom) + rows;
    const std::int64_t left = static_cast<std::int64_t>(FLeft) + cols, right = static_cast<std::int64_t>(FRight) + cols;
    if (bottom > MaxRowIndex() || top < 0) Raise(TEngineError::TooManyRows, {bottom + 1, MaxRowIndex() + 1});
    if (right > MaxColIndex() || left < 0) Raise(TEngineError::TooManyColumns, {right + 1, MaxColIndex() + 1});
    FTop = static_cast<std::int32_t>(top);
    FBottom = static_cast<std::int32_t>(bottom);
    FLeft = static_cast<std::int32_t>(left);
    FRight = static_cast<std::int32_t>(right);
}

// Unlike the table's range, an input cell pushed off the grid raises nothing. It becomes deleted:
// row 2 shifted by -5 would be -3, so row and column turn to -1 and the bit is set. A deleted
// input stays deleted under later shifts.
void TTableRecord::ShiftInput(std::int32_t& row, std::int32_t& col, std::int32_t deletedBit, std::int32_t rows,
                              std::int32_t cols) {
    if ((FFlags & deletedBit) || row < 0 || col < 0) return;
    const std::int64_t r = static_cast<std::int64_t>(row) + rows, c = static_cast<std::int64_t>(col) + cols;
    if (r < 0 || r > MaxRowIndex() || c < 0 || c > MaxColIndex()) {
        row = col = -1;
        FFlags |= deletedBit;
        return;
    }
    row = static_cast<std::int32_t>(r);
    col = static_cast<std::int32_t>(c);
}

void TTableRecord::OffsetForCopy(std::int32_t rowOffset, std::int32_t colOffset) {
    // The range goes first because it may raise, and then the inputs have not moved yet.
    ShiftRange(rowOffset, colOffset);
    ShiftInput(FFirstInputRow, FFirstInputCol, 0x10, rowOffset, colOffset);
    ShiftInput(FSecondInputRow, FSecondInputCol, 0x20, rowOffset, colOffset);
}

void TTableRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) {
    std::int32_t rows = 0, cols = 0;
    // A table moves with inserted rows only when its columns all lie within the range and it
    // starts at or below the range's top. With 2 rows inserted at row 5 over columns 0 to 10, a
    // table at row 8 in columns 2 to 4 moves to row 10. Negative counts are deletions.
    if (rowCount != 0 && FLeft >= range.Left && FRight <= range.Right && FTop >= range.Top) rows = rowCount;
    if (colCount != 0 && FTop >= range.Top && FBottom <= range.Bottom && FLeft >= range.Left) cols = colCount;
    if (rows || cols) ShiftRange(rows, cols);
    auto input = [&](std::int32_t& row, std::int32_t& col, std::int32_t deletedBit) {
        if ((FFlags & deletedBit) || row < 0) return;
        // Each input cell is tested by its own position, as it may stand apart from the table and
        // move when the table does not.
        const bool down = rowCount != 0 && col >= range.Left && col <= range.Right && row >= range.Top;
        const bool right = colCount != 0 && row >= range.Top && row <= range.Bottom && col >= range.Left;
        // A deleted block that held the input cell deletes it.
        if ((down && rowCount < 0 && row < range.Top - rowCount) ||
            (right && colCount < 0 && col < range.Left - colCount)) {
            // With 3 rows deleted at row 5, rows 5 to 7 go: an input in row 7 is below 5 + 3 and
            // is deleted, while one in row 8 moves up to row 5.
            row = col = -1;
            FFlags |= deletedBit;
            return;
        }
        ShiftInput(row, col, deletedBit, down ? rowCount : 0, right ? colCount : 0);
    };
    input(FFirstInputRow, FFirstInputCol, 0x10);
    input(FSecondInputRow, FSecondInputCol, 0x20);
}

void TTableRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol) {
    const std::int32_t rows = destRow - range.Top, cols = destCol - range.Left;
    auto inside = [&](std::int32_t row, std::int32_t col) { return range.HasRow(row) && range.HasCol(col); };
    // Both corners inside means the whole table moves. Otherwise an edge row or column of the
    // table within the range's rows or columns is enough to raise, even when no cell overlaps: a
    // table in rows 5 to 8 refuses a move of rows 6 to 10 in columns far to its right. That
    // happens before the inputs are touched.
    if (inside(FTop, FLeft) && inside(FBottom, FRight)) {
        ShiftRange(rows, cols);
    } else if (range.HasRow(FTop) || range.HasRow(FBottom) || range.HasCol(FLeft) || range.HasCol(FRight)) {
        // Cells moving beside the table would tear its rows or columns apart.
        Raise(TEngineError::TablePartChange);
    }
    // An input cell inside the moved range follows it even when the table itself stays.
    if (!(FFlags & 0x10) && FFirstInputRow >= 0 && inside(FFirstInputRow, FFirstInputCol))
        ShiftInput(FFirstInputRow, FFirstInputCol, 0x10, rows, cols);
    if (!(FFlags & 0x20) && FSecondInputRow >= 0 && inside(FSecondInputRow, FSecondInputCol))
        ShiftInput(FSecondInputRow, FSecondInputCol, 0x20, rows, cols);
}

void TTableRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteHeader(TableRecordId, 16);
    stream.WriteRow(FTop);
    stream.WriteRow(FBottom);
    stream.WriteColByte(FLeft);
    stream.WriteColByte(FRight);
    // An input cell the file cannot address, or one already deleted, is written as deleted.
    std::int32_t flags = FFlags;
    // Works on the local copy of the flags, so saving leaves the record as it is: a first input in
    // column 300 is written as 0xFFFF with bit 0x10 set, but keeps its column in memory.
    auto input = [&](std::int32_t row, std::int32_t col, std::int32_t deletedBit, std::uint16_t& outRow,
                     std::uint16_t& outCol) {
        if ((flags & deletedBit) || row < 0 || row > 65535 || col < 0 || col > 255) {
            flags |= deletedBit;
            outRow = 0xFFFF;
            outCol = 0xFFFF;
        } else {
            outRow = static_cast<std::uint16_t>(row);
            outCol = static_cast<std::uint16_t>(col);
        }
    };
    // Both inputs are settled before anything more is written, because they may add bits to the
    // flag word, which comes ahead of them in the record.
    std::uint16_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    input(FFirstInputRow, FFirstInputCol, 0x10, r1, c1);
    input(FSecondInputRow, FSecondInputCol, 0x20, r2, c2);
    stream.WriteWord(static_cast<std::uint16_t>(flags));
    stream.WriteWord(r1);
    stream.WriteWord(c1);
    stream.WriteWord(r2);
    stream.WriteWord(c2);
}

// ---- TFormulaRecord ----

// A sheet may hold a million formulas: the record stays in the allocator's 80-byte class.
static_assert(sizeof(TFormulaRecord) <= 80);
static_assert(alignof(TParsedTokenList) > 1 && alignof(TSharedFormula) > 1, "bit 0 of FTokenBits tells them apart");

TFormulaRecord::TFormulaRecord(std::unique_ptr<TParsedTokenList> tokens, const TSingleFormulaValue& result)
    : FTokenBits(reinterpret_cast<std::uintptr_t>(tokens.release())) {
    SetResult(result);
}

TFormulaRecord::~TFormulaRecord() {
    HoldTokens(0);
    DropResultOther();
}

// Takes over what bits points to and lets go of what was held: a shared formula loses one holder,
// a token list of the record's own is deleted. A shared pointer must already have its holder
// counted. It is const because OwnSharedTokens changes the form of the tokens and not the formula.
void TFormulaRecord::HoldTokens(std::uintptr_t bits) const noexcept {
    const std::uintptr_t old = std::exchange(FTokenBits, bits);
    if (old & SharedBit)
        reinterpret_cast<const TSharedFormula*>(old & ~SharedBit)->DropHolder();
    else
        delete reinterpret_cast<TParsedTokenList*>(old);
}

// True for the kinds that do not fit in FResultNumber and live in an object owned through
// FResultOther. SetResult and GetResult have to divide the kinds in the same way.
bool TFormulaRecord::ResultHeldWhole() const {
    switch (ResultKind()) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::Boolean:
    case TFormulaValueKind::Error:
        return false;
    default:
        return true;
    }
}

void TFormulaRecord::DropResultOther() {
    // The old kind tells whether there is an object to delete, so it is tested before it is reset.
    if (ResultHeldWhole()) std::unique_ptr<const TSingleFormulaValue> dropped(FResultOther);
    FResultKind = static_cast<std::uint8_t>(TFormulaValueKind::Empty);
    FResultNumber = 0;
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateWithTokens(std::unique_ptr<TParsedTokenList> tokens,
                                                                 const TSingleFormulaValue& result) {
    return std::make_unique<TFormulaRecord>(std::move(tokens), result);
}

// Rebuilds the value from its compact form, where a boolean is 0 or 1 and an error is its code,
// both kept as a double.
TSingleFormulaValue TFormulaRecord::GetResult() const {
    switch (ResultKind()) {
    case TFormulaValueKind::Empty:
        return TSingleFormulaValue();
    case TFormulaValueKind::Number:
        return TSingleFormulaValue(FResultNumber);
    case TFormulaValueKind::DateTime:
        return TSingleFormulaValue::CreateDateTime(FResultNumber);
    case TFormulaValueKind::Boolean:
        return TSingleFormulaValue(FResultNumber != 0);
    case TFormulaValueKind::Error:
        return TSingleFormulaValue::CreateError(static_cast<std::int32_t>(FResultNumber));
    default:
        return FResultOther ? *FResultOther : TSingleFormulaValue();
    }
}

void TFormulaRecord::SetResult(const TSingleFormulaValue& result) {
    // The new value is made before the old one goes: when it cannot be had, the result stays.
    std::unique_ptr<const TSingleFormulaValue> other;
    double number = 0;
    switch (result.Kind()) {
    case TFormulaValueKind::Empty:
        break;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::Boolean:
        number = result.Number();
        break;
    case TFormulaValueKind::Error:
        number = result.AsError();
        break;
    default:
        // Only these kinds cost an allocation; numbers, dates, booleans and errors are kept in the
        // record.
        other = std::make_unique<const TSingleFormulaValue>(result);
        break;
    }
    DropResultOther();
    FResultKind = static_cast<std::uint8_t>(result.Kind());
    if (other)
        FResultOther = other.release();
    else
        FResultNumber = number;
}

void TFormulaRecord::DropWhatIf() {
    if (FRare) FRare->WhatIf.reset();
}

// Makes the rare parts on first use, which keeps a plain formula small. Code that merely reads
// tests FRare instead, so as not to allocate.
TFormulaRecord::TRareParts& TFormulaRecord::Rare() {
    if (!FRare) FRare = std::make_unique<TRareParts>();
    return *FRare;
}

void TFormulaRecord::DropStoredFormula() {
    if (!FRare) return;
    // With nothing else in them the rare parts are freed whole.
    if (!FRare->Array && !FRare->Table && !FRare->WhatIf) {
        FRare.reset();
        return;
    }
    // Swapping with an empty array gives the memory back, where clear would keep the capacity.
    TBytes().swap(FRare->StoredFormula);
    FRare->StoredTokenSize = 0;
}

void TFormulaRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    HoldTokens(reinterpret_cast<std::uintptr_t>(tokens.release()));
    DropStoredFormula();
}

void TFormulaRecord::SetSharedTokens(const TSharedFormula& shared, std::int32_t row, std::int32_t col,
                                     std::int32_t grid) {
    // The new holder is counted before the old tokens are let go, so setting the same shared
    // formula again cannot drop its last holder in between.
    shared.AddHolder();
    HoldTokens(reinterpret_cast<std::uintptr_t>(&shared) | SharedBit);
    // This is the cell the shared tokens are resolved from, which need not be where the record
    // stands later.
    FSharedRow = row;
    FSharedCol = col;
    FSharedGrid = static_cast<std::uint8_t>(grid);
    DropStoredFormula();
}

// Makes a new token list on each call, resolved for the remembered cell and not for Row and Col.
// The caller owns it.
std::unique_ptr<TParsedTokenList> TFormulaRecord::SharedTokensHere() const {
    return TShrFmlaRecordList::TokensForCell(Shared()->Tokens(), FSharedRow, FSharedCol, FSharedGrid);
}

void TFormulaRecord::OwnSharedTokens() const {
    // The tokens must be made first, since HoldTokens gives up the shared formula they are made
    // from.
    std::unique_ptr<TParsedTokenList> tokens = SharedTokensHere();
    HoldTokens(reinterpret_cast<std::uintptr_t>(tokens.release()));
}

// Gives the tokens for reading without ending the sharing. For a shared formula they live in temp,
// so the pointer is good only as long as temp is; otherwise temp stays untouched.
const TParsedTokenList* TFormulaRecord::LendTokens(std::unique_ptr<TParsedTokenList>& temp) const {
    if (!Shared()) return OwnTokens();
    temp = SharedTokensHere();
    return temp.get();
}

TSingleFormulaValue TFormulaRecord::DecodeCachedValue(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) RaiseFileInvalid();
    // A result is a plain double unless its last two bytes are both 0xFF, a pattern that no finite
    // double has. Then byte 0 gives the type and byte 2 the boolean or error code.
    if (bytes[6] != 0xFF || bytes[7] != 0xFF) {
        double number = 0;
        std::memcpy(&number, bytes.data(), 8);
        return TSingleFormulaValue::CreateNumber(number);
    }
    switch (bytes[0]) {
    case 0:
    case 3:
        // The eight bytes have no room for a text, so both text types give an empty string here.
        return TSingleFormulaValue::CreateString(std::u16string());
    case 1:
        return TSingleFormulaValue::CreateBoolean(bytes[2] == 1);
    case 2:
        switch (bytes[2]) {
        case 0:
        case 7:
        case 15:
        case 23:
        case 29:
        case 36:
        case 42:
        case 43:
            return TSingleFormulaValue::CreateError(bytes[2]);
        default:
            // A code outside this list is read as no result, not as an error.
            return TSingleFormulaValue();
        }
    default:
        return TSingleFormulaValue();
    }
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateFromBody(std::span<const std::uint8_t> body) {
    // The fixed part is 22 bytes: row and column in 0 to 3, the result in 6 to 13, then the
    // options, four kept bytes and the token size.
    if (body.size() < 22) RaiseFileInvalid();
    auto formula = std::make_unique<TFormulaRecord>(nullptr, DecodeCachedValue(body.subspan(6, 8)));
    formula->Row = body[0] | (body[1] << 8);
    formula->Col = body[2] | (body[3] << 8);
    // Bit 15 is masked off because in memory it stands for the "bx" flag, which an xls file cannot
    // have set.
    formula->FOptionFlags = static_cast<std::uint16_t>((body[14] | (body[15] << 8)) & 0x7FFF);
    std::copy_n(body.begin() + 16, 4, formula->KeptBytes.begin());
    formula->Calculated = false;
    const std::int32_t tokenSize = body[20] | (body[21] << 8);
    if (static_cast<std::size_t>(tokenSize) > body.size() - 22) RaiseFileInvalid();
    // The rare parts are made only when there are bytes to keep.
    if (tokenSize > 0 || body.size() > 22) {
        TRareParts& rare = formula->Rare();
        rare.StoredTokenSize = tokenSize;
        rare.StoredFormula.assign(body.begin() + 22, body.end());
    }
    return formula;
}

TBytes TFormulaRecord::FormulaBody(std::int32_t& tokenSize) const {
    // Zero means neither own nor shared tokens, and only then do the bytes from the file count.
    if (FTokenBits == 0 && FRare && !FRare->StoredFormula.empty()) {
        tokenSize = FRare->StoredTokenSize;
        return FRare->StoredFormula;
    }
    std::unique_ptr<TParsedTokenList> temp;
    // Lent tokens let a shared formula be saved without giving the record a list of its own.
    return FormulaBytes(Workbook, LendTokens(temp), 0, tokenSize);
}

TRecordPtr TFormulaRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    // A copy stands elsewhere: the source's result is not its own until it is calculated.
    TRecordPtr record = CloneInto(CopyFunctionCacheOf(sheetInfo));
    auto& copy = static_cast<TFormulaRecord&>(*record);
    copy.SetResult(TSingleFormulaValue());
    copy.Calculated = false;
    copy.InCalculation = false;
    // The array block has a flag of its own and must be calculated anew as well.
    if (TArrayRecord* array = copy.GetArrayRecord()) array->Calculated = false;
    return record;
}

TRecordPtr TFormulaRecord::ShallowClone() const {
    return CloneInto(nullptr);
}

TRecordPtr TFormulaRecord::CloneInto(TFunctionCache* cache) const {
    std::unique_ptr<TFormulaRecord> copy;
    if (cache != nullptr) {
        // Into another workbook: tokens of its own, whose functions come from that workbook, never
        // the shared tokens of this one.
        copy = std::make_unique<TFormulaRecord>(CloneTokens(GetTokens(), cache), GetResult());
    } else {
        copy = std::make_unique<TFormulaRecord>(CloneTokens(OwnTokens()), GetResult());
        // A copy made before the tokens were needed shares them too: they are made from the
        // cell the formula was read at, whatever cell the copy goes to.
        if (const TSharedFormula* shared = Shared())
            copy->SetSharedTokens(*shared, FSharedRow, FSharedCol, FSharedGrid);
    }
    copy->FOptionFlags = FOptionFlags;
    copy->KeptBytes = KeptBytes;
    copy->Calculated = Calculated;
    copy->Row = Row;
    copy->Col = Col;
    copy->Workbook = Workbook;
    // The blocks are copied and not shared, so each record owns its own; the array gets the same
    // cache as the formula. WhatIf stays behind. This follows SetSharedTokens, which would drop a
    // stored formula.
    if (FRare) {
        TRareParts& rare = copy->Rare();
        rare.StoredFormula = FRare->StoredFormula;
        rare.StoredTokenSize = FRare->StoredTokenSize;
        if (FRare->Array) {
            TRecordPtr a = FRare->Array->CloneInto(cache);
            rare.Array.reset(static_cast<TArrayRecord*>(a.release()));
        }
        if (FRare->Table) {
            TRecordPtr t = FRare->Table->ShallowClone();
            rare.Table.reset(static_cast<TTableRecord*>(t.release()));
        }
    }
    return TRecordPtr(copy.release());
}

void TFormulaRecord::SetArrayRecord(std::unique_ptr<TArrayRecord> record) {
    // Clearing a block on a record without rare parts does nothing, so that it does not allocate
    // them.
    if (record || FRare) Rare().Array = std::move(record);
}

void TFormulaRecord::SetTableRecord(std::unique_ptr<TTableRecord> record) {
    if (record || FRare) Rare().Table = std::move(record);
}

// Tells whether the whole formula is one pointer token and gives the cell it points to. When it
// returns false, row and col are left as they were.
bool TFormulaRecord::TryGetAnchor(std::int32_t& row, std::int32_t& col) const {
    // Shared tokens of more than one token never become a single pointer.
    if (const TSharedFormula* shared = Shared(); shared && shared->Tokens().Count() != 1) return false;
    const TParsedTokenList* tokens = GetTokens();
    if (!tokens || tokens->Count() != 1) return false;
    const TExp_Token* exp = AsExpToken(tokens->GetToken(0));
    if (!exp) return false;
    row = exp->Row();
    col = exp->Col();
    return true;
}

// Lends the shared tokens directly when they are evaluated at the very cell they are resolved from
// and PlacesAsEvaluated agrees, which spares a copy. For another cell the record's tokens are
// used. The caller does not own the result.
const TParsedTokenList* TFormulaRecord::TokensForEvaluation(std::int32_t row, std::int32_t col) const {
    if (const TSharedFormula* shared = Shared();
        shared && row == FSharedRow && col == FSharedCol && shared->PlacesAsEvaluated(row, col, FSharedGrid))
        return &shared->Tokens();
    return GetTokens();
}

// False for the anchor of an array or table, for a cell whose single token points to one, and for
// a record without tokens, such as one that still has only its bytes from the file. Shared tokens
// are looked at in place, as the kind of a token is all that matters.
bool TFormulaRecord::IsOnItsOwn() const {
    if (GetArrayRecord() || GetTableRecord()) return false;
    const TSharedFormula* shared = Shared();
    const TParsedTokenList* tokens = shared ? &shared->Tokens() : OwnTokens();
    if (!tokens) return false;
    if (tokens->Count() != 1) return true;
    const TBaseParsedToken* token = tokens->GetToken(0);
    return !AsExpToken(token) && !dynamic_cast<const TTableToken*>(token);
}

// The counterpart of TryGetAnchor for a table token, with the same early exit for longer shared
// formulas.
bool TFormulaRecord::TryGetTableAnchor(std::int32_t& row, std::int32_t& col) const {
    if (const TSharedFormula* shared = Shared(); shared && shared->Tokens().Count() != 1) return false;
    const TParsedTokenList* tokens = GetTokens();
    if (!tokens || tokens->Count() != 1) return false;
    const auto* table = dynamic_cast<const TTableToken*>(tokens->GetToken(0));
    if (!table) return false;
    row = table->Row();
    col = table->Col();
    return true;
}

// Gives the result without building a value object. The error code is 255 unless the result is an
// error, and of a text only the kind is told. Kinds not listed count as empty.
void TFormulaRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    errorCode = 255;
    number = 0;
    switch (ResultKind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
        kind = TCellValueKind::Number;
        number = FResultNumber;
        break;
    case TFormulaValueKind::StringValue:
        kind = TCellValueKind::StringValue;
        break;
    case TFormulaValueKind::Boolean:
        kind = TCellValueKind::Boolean;
        number = FResultNumber;
        break;
    case TFormulaValueKind::Error:
        kind = TCellValueKind::Error;
        errorCode = static_cast<std::uint8_t>(FResultNumber);
        break;
    default:
        kind = TCellValueKind::Empty;
        break;
    }
}

// An empty text answers false: it gets type 3 in the result bytes and no text record after the
// formula.
bool TFormulaRecord::HasStringResult() const {
    return ResultKind() == TFormulaValueKind::StringValue && FResultOther && !FResultOther->Text().empty();
}

// Writes the form that DecodeCachedValue reads, into 8 bytes the caller provides. A true boolean
// becomes 01 00 01 00 00 00 FF FF, while a number fills all eight bytes, low byte first.
void TFormulaRecord::ResultBytes(std::uint8_t* bytes) const {
    std::fill(bytes, bytes + 8, 0);
    auto tagged = [&](std::uint8_t type, std::uint8_t value) {
        bytes[0] = type;
        bytes[2] = value;
        bytes[6] = 0xFF;
        bytes[7] = 0xFF;
    };
    switch (ResultKind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime: {
        const auto b = UInt64ToBytes(std::bit_cast<std::uint64_t>(FResultNumber));
        std::copy(b.begin(), b.end(), bytes);
        break;
    }
    case TFormulaValueKind::StringValue:
        tagged(HasStringResult() ? 0 : 3, 0);
        break;
    case TFormulaValueKind::Boolean:
        tagged(1, FResultNumber != 0 ? 1 : 0);
        break;
    case TFormulaValueKind::Error:
        tagged(2, static_cast<std::uint8_t>(FResultNumber));
        break;
    default:
        // No result (an empty text is a text, above): #N/A, which every reader shows as such.
        tagged(2, 42);
        break;
    }
}

std::int32_t TFormulaRecord::StringRecordSize() const {
    if (!HasStringResult()) return 0;
    return TStringRecordData(FResultOther->Text()).TotalSize();
}

std::int32_t TFormulaRecord::TotalSizeNoHeaders() {
    std::int32_t tokenSize = 0;
    // The 16 bytes are what SaveToStream writes ahead of the tokens: 8 of result, 2 of options, 4
    // kept or zero and 2 of token size.
    return GetDataSize() + 16 + static_cast<std::int32_t>(FormulaBody(tokenSize).size());
}

// Adds the 4 bytes of the record header, the anchored blocks and the text record. Whatever
// SaveToStream writes after the formula has to be counted here too.
std::int32_t TFormulaRecord::TotalSize() {
    std::int32_t size = TotalSizeNoHeaders() + 4;
    if (TArrayRecord* array = GetArrayRecord()) size += array->TotalSize();
    if (TTableRecord* table = GetTableRecord()) size += table->TotalSize();
    return size + StringRecordSize();
}

void TFormulaRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    std::int32_t tokenSize = 0;
    const TBytes data = FormulaBody(tokenSize);
    std::uint8_t result[8];
    ResultBytes(result);
    stream.Write(std::span<const std::uint8_t>(result, 8), 8);
    // Every option as read but two: bit 1 is not for the file, and formulas are
    // written whole (never as part of a shared formula, bit 3).
    // Bit 15 holds the "bx" flag of an xlsx formula, which xls has no place for.
    stream.WriteWord(static_cast<std::uint16_t>(FOptionFlags & ~0x800A));
    if (Calculated)
        stream.WriteCardinal(0);
    else
        stream.Write(KeptBytes, 4);
    stream.WriteWord(static_cast<std::uint16_t>(tokenSize));
    stream.Write(data, static_cast<std::int32_t>(data.size()));
    // Here value is the row the cell has now, which places the array block; the column comes from
    // the record. The block goes right behind its formula and before the text.
    if (TArrayRecord* array = GetArrayRecord()) array->WriteForFormula(stream, value, Col);
    if (TTableRecord* table = GetTableRecord()) table->SaveToStream(stream, saveData, 0);
    // A long text goes on in CONTINUE records.
    if (HasStringResult()) TStringRecordData(FResultOther->Text()).SaveToStream(stream);
}

// ---- TFormulaCache ----

void TFormulaCache::Add(TFormulaRecord* formula) {
    // The links are part of the record, so it can be in one list at a time; adding it again
    // changes nothing. The list does not own its records.
    if (!formula || formula->InFormulaList) return;
    formula->Prev = FLast;
    formula->Next = nullptr;
    if (FLast)
        FLast->Next = formula;
    else
        FFirst = formula;
    FLast = formula;
    formula->InFormulaList = true;
    ++FCount;
}

void TFormulaCache::Remove(TFormulaRecord* formula) {
    // The flag tells that the record is in a list but not in which one: call this on the cache it
    // was added to, or the ends and the count of both go wrong.
    if (!formula || !formula->InFormulaList) return;
    if (formula->Prev)
        formula->Prev->Next = formula->Next;
    else
        FFirst = formula->Next;
    if (formula->Next)
        formula->Next->Prev = formula->Prev;
    else
        FLast = formula->Prev;
    formula->Next = formula->Prev = nullptr;
    formula->InFormulaList = false;
    --FCount;
}

void TFormulaCache::Clear() {
    for (TFormulaRecord* f = FFirst; f;) {
        // The next record is taken before the links are cut. The records themselves live on.
        TFormulaRecord* next = f->Next;
        f->Next = f->Prev = nullptr;
        f->InFormulaList = false;
        f = next;
    }
    FFirst = FLast = nullptr;
    FCount = 0;
}

// Writes the formula with its last result, or the result alone when the formula cannot be put in
// Pocket Excel form. A cell with neither a convertible formula nor a result writes nothing.
void TFormulaRecord::SaveToPocketExcel(TPxlStream& stream, std::int32_t row, std::int32_t col, std::int32_t xf,
                                       const TPxlSaveData& saveData) const {
    const TCellValue result = TCellValue::FromSingleFormulaValue(GetResult());
    const auto head = [&](std::uint8_t type) {
        stream.WriteByte(type);
        stream.WriteWord(row);
        stream.WriteByte(static_cast<std::uint8_t>(col));
        stream.WriteWord(xf);
    };
    // Dates go out as plain numbers, both as a cached result and as a value.
    const bool number = result.IsNumber() || result.IsDateTime();
    const double value = result.IsNumber() ? result.AsNumber() : result.IsDateTime() ? result.AsDateTime() : 0;
    TBytes tokens;
    std::unique_ptr<TParsedTokenList> temp;
    const TParsedTokenList* own = LendTokens(temp);
    // The anchor of an array always goes as its value; so does a formula that CellFormulaTokens
    // turns down.
    if (own && !GetArrayRecord() && saveData.CellFormulaTokens(*own, tokens)) {
        head(6);
        std::uint8_t cached[8] = {};
        if (number) {
            std::memcpy(cached, &value, 8);
        } else {
            // The layout is that of ResultBytes, but an empty text has type 0 like any other text,
            // and type 3 stands for no result.
            cached[0] = result.IsString() ? 0 : result.IsBoolean() ? 1 : result.IsError() ? 2 : 3;
            if (result.IsBoolean()) cached[2] = result.AsBoolean() ? 1 : 0;
            if (result.IsError()) cached[2] = static_cast<std::uint8_t>(result.AsError());
            cached[6] = cached[7] = 0xFF;
        }
        stream.WriteBytes(cached);
        stream.WriteByte(0);
        stream.WriteWord(static_cast<std::int32_t>(tokens.size()));
        stream.WriteBytes(tokens);
        // The cached bytes cannot hold the text, so it follows at once in a record of its own,
        // empty or not.
        if (result.IsString()) {
            stream.WriteByte(7);
            stream.WriteWideString16(result.StringValueText());
        }
        return;
    }
    // Without a Pocket Excel form the formula goes as the value it holds.
    if (number) {
        head(3);
        stream.WriteDouble(value);
    } else if (result.IsString()) {
        head(4);
        // A text written as a value is cut to its first 255 characters.
        stream.WriteWideString16(std::u16string_view(result.StringValueText()).substr(0, 255));
    } else if (result.IsBoolean() || result.IsError()) {
        // Booleans and errors share one record type, and its last byte tells them apart: 1 for an
        // error.
        head(5);
        stream.WriteByte(
            static_cast<std::uint8_t>(result.IsBoolean() ? (result.AsBoolean() ? 1 : 0) : result.AsError()));
        stream.WriteByte(result.IsError() ? 1 : 0);
    }
}

} // namespace sorvelin::engine
