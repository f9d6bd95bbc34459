/*
 * Packs a cell into one word with its format index and column, plus either an inline number or a
 * pointer to a record. CreateOwned reduces RK and number records to their value, blanks point to
 * one shared record, shared strings to a reference-counted table entry, and other cells to a
 * record of their own. Records are freed by hand, so FreeRecord and CloneAtColXF must treat each
 * kind the way the factories set it up. The sizes in TotalSize have to match what SaveToStream
 * writes.
 */
#include "engine/model/Cell.h"

#include <memory>

#include "engine/formats/SST.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/RKRecord.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

TCell TCell::Create(std::int32_t col, std::int32_t xf, TRecordPtr record) {
    // The record is released only after the cast succeeds; one of another class stays with its
    // pointer, and the result is an empty cell.
    auto* rowCol = dynamic_cast<TBaseRowColRecord*>(record.get());
    if (!rowCol) return TCell();
    record.release();
    return CreateOwned(col, xf, rowCol);
}

TCell TCell::CreateOwned(std::int32_t col, std::int32_t xf, TBaseRowColRecord* record) {
    // Held at once, so that a raise or an inline result does not leak the record; only the default
    // case passes it on to the cell.
    std::unique_ptr<TBaseRowColRecord> owned(record);
    if (!owned) return TCell();
    switch (owned->InlineKind()) {
    case TInlineKind::RK:
        return CreateInline(col, xf, static_cast<TRKRecord&>(*owned).GetRK());
    case TInlineKind::Number:
        return CreateNumber(col, xf, static_cast<TNumberRecord&>(*owned).GetNumber());
    case TInlineKind::Blank:
        return CreateBlank(col, xf);
    case TInlineKind::SharedString:
        // A string outside the table has no index to be saved by: cells hold the table's entries.
        Raise(TEngineError::InternalError);
    default:
        return CreateObject(col, xf, owned.release());
    }
}

TCell TCell::CreateSharedString(std::int32_t col, std::int32_t xf, TSSTEntryRef entry) {
    // Detach hands the entry's reference to the cell; FreeRecord takes it back with Adopt.
    return CreateObject(col, xf, entry.Detach());
}

TCell TCell::CreateNumberRecord(std::int32_t col, std::int32_t xf, double value) {
    return CreateObject(col, xf, TNumberRecord::CreateWithValue(value).release());
}

TCell TCell::CreateBlank(std::int32_t col, std::int32_t xf) {
    // A blank has no record of its own, so its column and format live in the cell word alone.
    return CreateObject(col, xf, &TBlankRecord::Shared());
}

TCellRecord* TCell::AsCellRecord() const {
    TBaseRowColRecord* record = GetRecord();
    return record ? record->AsCellRecord() : nullptr;
}

TCellValue TCell::GetValue(IValueWorkbook* fontContext) const {
    if (IsInline()) return TCellValue(GetInlineNumber());
    const TCellRecord* record = AsCellRecord();
    return record ? record->GetValue(fontContext) : TCellValue();
}

void TCell::GetNumber(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    if (IsInline()) {
        kind = TCellValueKind::Number;
        errorCode = 255;
        number = GetInlineNumber();
        return;
    }
    if (const TCellRecord* record = AsCellRecord()) {
        record->GetCalcValue(kind, errorCode, number);
        return;
    }
    kind = TCellValueKind::Empty;
    errorCode = 255;
    number = 0;
}

TFormulaRecord* TCell::AsFormulaRecord() const {
    TCellRecord* record = AsCellRecord();
    // Formula records alone are of the formula kind: every cell added to a row asks, so no cast is checked.
    return record && record->CellKind() == TCellKind::Formula ? static_cast<TFormulaRecord*>(record) : nullptr;
}

TParsedTokenList* TCell::GetFormulaTokens() const {
    const TFormulaRecord* f = AsFormulaRecord();
    return f ? f->GetTokens() : nullptr;
}

TSSTEntry* TCell::AsSSTEntry() const {
    TCellRecord* record = AsCellRecord();
    // The cast is checked, so a record of the string kind that is not a table entry gives null.
    return record && record->CellKind() == TCellKind::String ? dynamic_cast<TSSTEntry*>(record) : nullptr;
}

bool TCell::IsBlank() const {
    const TBaseRowColRecord* r = GetRecord();
    return r && r->InlineKind() == TInlineKind::Blank;
}

bool TCell::IsCellRecord() const {
    return IsInline() || AsCellRecord() != nullptr;
}

bool TCell::CopiedWithFormulasOnly() const {
    const TBaseRowColRecord* r = GetRecord();
    return r && r->CopiedWithFormulasOnly();
}

// The method is const and leaves the pointer in the cell, so the caller must not use or free the
// record through it again.
void TCell::FreeRecord() const {
    TBaseRowColRecord* record = GetRecord();
    if (!record) return;
    switch (record->InlineKind()) {
    case TInlineKind::Blank:
        // The shared blank record outlives every cell.
        return;
    case TInlineKind::SharedString: {
        // The slot's reference goes back as this one ends.
        const TSSTEntryRef held = TSSTEntryRef::Adopt(static_cast<TSSTEntry*>(record));
        return;
    }
    default:
        std::default_delete<TBaseRowColRecord>()(record);
    }
}

// An inline cell needs only a new word. A record of the cell's own is copied, so that the two
// cells can be freed separately.
TCell TCell::CloneAtColXF(std::int32_t col, std::int32_t xf, const TSheetInfo* sheetInfo) const {
    if (IsInline()) return WithCol(col).WithXF(xf);
    TBaseRowColRecord* record = GetRecord();
    if (!record) return TCell();
    switch (record->InlineKind()) {
    case TInlineKind::Blank:
        return CreateBlank(col, xf);
    case TInlineKind::SharedString:
        // Copies share the entry.
        return CreateSharedString(col, xf, TSSTEntryRef(static_cast<TSSTEntry*>(record)));
    default:
        return Create(col, xf, TBaseRecord::CopyTo(record, sheetInfo));
    }
}

TCell TCell::WithXF(std::int32_t xf) const {
    TCell cell = *this;
    // Bits 0-15 hold the format index: 0x0003000F, column 3 with format 15, becomes 0x00030014 for
    // format 20.
    cell.FWord = (FWord & ~0xFFFFu) | (static_cast<std::uint32_t>(xf) & 0xFFFFu);
    return cell;
}

TCell TCell::WithCol(std::int32_t col) const {
    TCell cell = *this;
    // Bits 16-29 hold the column, at most 16383; the mask cuts a larger value, and the two top
    // bits are kept.
    cell.FWord = (FWord & ~(0x3FFFu << 16)) | ((static_cast<std::uint32_t>(col) & 0x3FFFu) << 16);
    return cell;
}

TCell TCell::Offset(std::int32_t n) const {
    // Added in 64 bits, so a large n cannot wrap round to a valid column. Column 3 with n = -4
    // gives -1 and raises.
    const std::int64_t col = static_cast<std::int64_t>(GetCol()) + n;
    if (col < 0 || col > MaxColIndex()) throw EDevuRerException(TEngineError::ArithmeticOverflow);
    return WithCol(static_cast<std::int32_t>(col));
}

std::int32_t TCell::TotalSize() const {
    // The header takes 4 bytes, and row, column and format index 2 each, which makes 10; an RK
    // value adds 4 and a double 8. IsRK is asked first, as an RK value is inline too.
    if (IsRK()) return 14;
    if (IsInline()) return 18;
    TBaseRowColRecord* record = GetRecord();
    if (!record) return 0;
    // A number a file cannot hold goes out as a #NUM! BOOLERR.
    if (record->IsInvalidNumber()) return 12;
    return record->TotalSize();
}

void TCell::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row, std::int32_t xfMode) const {
    TBaseRowColRecord* record = GetRecord();
    if (!IsInline() && !record) return;
    // Checked before the header, so a cell out of range raises with nothing of it written.
    CheckXlsRow(row);
    CheckXlsCol(GetCol());
    const std::uint16_t xf = xfMode == 1 ? static_cast<std::uint16_t>(MapXFForSave(saveData, GetXF())) : 0;
    const bool invalidNumber = record && record->IsInvalidNumber();
    std::int32_t id;
    std::int32_t bodySize;
    if (IsRK()) {
        id = RKRecordId;
        bodySize = 10;
    } else if (IsInline()) {
        id = NumberRecordId;
        bodySize = 14;
    } else if (invalidNumber) {
        id = BoolErrRecordId;
        bodySize = 8;
    } else {
        id = record->GetId();
        bodySize = record->TotalSizeNoHeaders();
    }
    stream.WriteHeader(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(bodySize));
    stream.WriteRow(row);
    stream.WriteCol(GetCol());
    if (xfMode != 0) stream.WriteWord(xf);
    if (IsRK())
        stream.WriteCardinal(GetRK());
    else if (IsInline())
        TNumberRecord(GetInlineNumber()).SaveToStream(stream, saveData, row);
    else if (invalidNumber) {
        // The value byte comes first; the 1 after it marks it as an error code and not a boolean.
        stream.WriteByte(NumErrorCode);
        stream.WriteByte(1);
    } else {
        // An array formula's block is written from its anchor's current column.
        if (TFormulaRecord* formula = AsFormulaRecord()) formula->Col = GetCol();
        record->SaveToStream(stream, saveData, row);
    }
}

void TCell::SaveToPxl(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const {
    const std::int32_t col = GetCol();
    // Cells beyond the Pocket Excel grid are left out without an error.
    if (row > PxlMaxRow || col > PxlMaxCol) return;
    const std::int32_t xf = saveData.MapXF(GetXF());
    // A formula gets row, column and format and writes its own record, so it is handled before the
    // common head.
    if (TFormulaRecord* formula = AsFormulaRecord()) {
        formula->SaveToPocketExcel(stream, row, col, xf, saveData);
        return;
    }
    const TBaseRowColRecord* record = GetRecord();
    // Type 0 means that the record has no Pocket Excel form, and nothing is written. An inline
    // number takes 1 + 2 + 1 + 2 + 8 = 14 bytes.
    const std::int32_t type = IsInline() ? 3 : record ? record->GetPxlType() : 0;
    if (type == 0) return;
    stream.WriteByte(static_cast<std::uint8_t>(type));
    stream.WriteWord(row);
    stream.WriteByte(static_cast<std::uint8_t>(col));
    stream.WriteWord(xf);
    if (IsInline())
        stream.WriteDouble(GetInlineNumber());
    else
        GetRecord()->SaveToPxl(stream, saveData);
}

} // namespace sorvelin::engine
