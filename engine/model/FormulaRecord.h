#pragma once
// A formula cell: its parsed tokens and cached result, and for the first cell
// of an array formula or a what-if data table the ARRAY or TABLE record that
// describes the block. Every formula of a sheet is also on the sheet's
// formula list, so that recalculation and reference upkeep visit them all
// without walking the cells.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/CellRecord.h"
#include "engine/foundation/FormulaValue.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;
class TFunctionCache;
class TSharedFormula;
struct TArrayBlockResult;
struct TWhatIfData;

constexpr std::int32_t FormulaRecordId = 0x0006;
constexpr std::int32_t ArrayRecordId = 0x0221;
constexpr std::int32_t TableRecordId = 0x0236;
constexpr std::int32_t StringRecordId = 0x0207;

// Option bits of a formula record.
namespace TFormulaOptions {
constexpr std::uint16_t AlwaysCalc = 0x0001;
constexpr std::uint16_t ArrayPart = 0x0004;
constexpr std::uint16_t TablePart = 0x0008;
} // namespace TFormulaOptions

// ARRAY: the block of an array formula and its formula, relative to the block.
class TArrayRecord : public TBaseRecord {
public:
    TArrayRecord(std::unique_ptr<TParsedTokenList> tokens, const TXlsCellRange& range);
    ~TArrayRecord() override;
    static std::unique_ptr<TArrayRecord> CreateWithTokens(std::int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                                                          const TXlsCellRange& range);
    // An ARRAY body as read: range, options, kept bytes, cce and the formula
    // bytes, kept as stored until tokens are set. FileInvalid when short.
    static std::unique_ptr<TArrayRecord> CreateFromBody(std::int32_t id, std::span<const std::uint8_t> body);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    // A copy whose function tokens come from the cache when one is given.
    TRecordPtr CloneInto(TFunctionCache* cache) const;
    std::int32_t GetId() const override { return ArrayRecordId; }
    // Never written on its own: InternalError.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    // Written right after the anchor's FORMULA, with the block placed at the
    // anchor's current cell; the formula bytes come from the BIFF8 converter.
    void WriteForFormula(IDataStream& stream, std::int32_t anchorRow, std::int32_t anchorCol);
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override;

    TParsedTokenList* GetTokens() const { return FTokens.get(); }
    // Replaces the formula bytes kept as read.
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    const TXlsCellRange& GetRange() const { return FRange; }
    std::int32_t RowCount() const { return FRange.Bottom - FRange.Top + 1; }
    std::int32_t ColCount() const { return FRange.Right - FRange.Left + 1; }
    // Set by the owner so the formula bytes can name sheets and names.
    IFormulaWorkbook* Workbook = nullptr;
    // Bit 0: always calculate.
    std::uint16_t Options = 0;
    // Body bytes 8-11 as read; written back unless the array was calculated.
    std::array<std::uint8_t, 4> KeptBytes{};
    bool Calculated = true;
    // The block's result while its cells are calculated, read by each of them;
    // dropped with their calculated flags. Copies never carry it.
    std::unique_ptr<TArrayBlockResult> BlockResult;

private:
    TBytes FormulaBody(std::int32_t& tokenSize) const;

    std::unique_ptr<TParsedTokenList> FTokens;
    TXlsCellRange FRange;
    TBytes FStoredFormula;
    std::int32_t FStoredTokenSize = 0;
};

// TABLE: the block of a what-if data table and its input cells.
class TTableRecord : public TBaseRecord {
public:
    // Inputs absent: row and column -1. flags: 0x04 only a row input... as stored.
    static std::unique_ptr<TTableRecord> CreateWithData(std::int32_t id, std::int32_t firstInputRow,
                                                        std::int32_t firstInputCol, std::int32_t secondInputRow,
                                                        std::int32_t secondInputCol, std::int32_t right,
                                                        std::int32_t bottom, std::int32_t left, std::int32_t top,
                                                        std::int32_t flags);

    // A TABLE body as read (16 bytes, else FileInvalid). An input cell
    // outside the xls columns or flagged deleted becomes deleted: row and column -1.
    static std::unique_ptr<TTableRecord> CreateFromBody(std::int32_t id, std::span<const std::uint8_t> body);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override { return TRecordPtr(std::make_unique<TTableRecord>(*this).release()); }
    std::int32_t GetId() const override { return TableRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override { return 16; }

    TXlsCellRange GetRange() const { return TXlsCellRange::Create(FTop, FLeft, FBottom, FRight); }
    std::int32_t GetFlags() const { return FFlags; }
    std::int32_t GetFirstInputRow() const { return FFirstInputRow; }
    std::int32_t GetFirstInputCol() const { return FFirstInputCol; }
    std::int32_t GetSecondInputRow() const { return FSecondInputRow; }
    std::int32_t GetSecondInputCol() const { return FSecondInputCol; }

    // Following range changes; the limits are the engine's last row and column
    // (TooManyRows and TooManyColumns past them), an input cell pushed beyond them is deleted.
    void OffsetForCopy(std::int32_t rowOffset, std::int32_t colOffset);
    // Rows (or columns, with a negative count deleted) inserted at the range.
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount);
    // A table wholly inside the moved range moves with it; one that shares
    // rows or columns with it only in part refuses (TablePartChange).
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol);
    bool IsRowInput() const { return (FFlags & 0x04) != 0; }
    bool IsTwoInput() const { return (FFlags & 0x08) != 0; }
    bool FirstInputDeleted() const { return (FFlags & 0x10) != 0 || FFirstInputRow < 0; }
    bool SecondInputDeleted() const { return (FFlags & 0x20) != 0 || FSecondInputRow < 0; }

    TTableRecord() = default;
    TTableRecord(const TTableRecord&) = default;

private:
    std::int32_t FFirstInputRow = 0, FFirstInputCol = 0, FSecondInputRow = 0, FSecondInputCol = 0;
    std::int32_t FTop = 0, FLeft = 0, FBottom = 0, FRight = 0;
    std::int32_t FFlags = 0;

    void ShiftRange(std::int32_t rows, std::int32_t cols);
    void ShiftInput(std::int32_t& row, std::int32_t& col, std::int32_t deletedBit, std::int32_t rows,
                    std::int32_t cols);
};

class TFormulaRecord : public TCellRecord {
public:
    TFormulaRecord(std::unique_ptr<TParsedTokenList> tokens, const TSingleFormulaValue& result);
    ~TFormulaRecord() override;
    // Owns the tokens.
    static std::unique_ptr<TFormulaRecord> CreateWithTokens(std::unique_ptr<TParsedTokenList> tokens,
                                                            const TSingleFormulaValue& result);
    // A FORMULA body as read (row, column, XF, result, options, kept bytes,
    // cce, formula bytes). The formula bytes are kept as stored until tokens
    // are set, and written back unchanged while there are none. A body too
    // short for its fields raises FileInvalid.
    static std::unique_ptr<TFormulaRecord> CreateFromBody(std::span<const std::uint8_t> body);
    // The cached result of the 8 FormulaValue bytes: a number, or by the type
    // byte text (empty; the text comes in a STRING), boolean, error or empty
    // text. An unknown type or error code gives an empty result.
    static TSingleFormulaValue DecodeCachedValue(std::span<const std::uint8_t> bytes);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    // A copy whose function tokens come from the cache when one is given.
    TRecordPtr CloneInto(TFunctionCache* cache) const;
    std::int32_t GetId() const override { return FormulaRecordId; }
    // The formula, then its ARRAY or TABLE record, then a STRING record for a
    // text result. value is the cell's row; Col must hold its column.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    // Of the FORMULA record alone; TotalSize adds the records that follow it.
    std::int32_t TotalSizeNoHeaders() override;
    std::int32_t TotalSize() override;
    bool CopiedWithFormulasOnly() const override { return true; }
    std::int32_t GetPxlType() const override { return 6; }
    // The formula with its result (and a text result after it) when its tokens
    // have a Pocket Excel form, else its result as a plain cell; nothing for an
    // empty result. The caller has checked row and column.
    void SaveToPocketExcel(TPxlStream& stream, std::int32_t row, std::int32_t col, std::int32_t xf,
                           const TPxlSaveData& saveData) const;
    // Row and Col must hold the source cell of the copy.
    void ArrangeCopyRange(const TXlsCellRange& range, std::int32_t row, std::int32_t rowOffset, std::int32_t colOffset,
                          const TSheetInfo* sheetInfo) override;

    std::int32_t CellKind() const override { return TCellKind::Formula; }
    // The cached result.
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;

    // The tokens; a formula still holding the tokens it shares with others gets its own now.
    TParsedTokenList* GetTokens() const {
        if (FTokenBits & SharedBit) OwnSharedTokens();
        return OwnTokens();
    }
    // The tokens for reading them once (formula text, saving): a formula that shares its tokens
    // lends a copy made in temp, which the caller drops, so reading or saving a large sheet
    // leaves its formulas as small as they were loaded.
    const TParsedTokenList* LendTokens(std::unique_ptr<TParsedTokenList>& temp) const;
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    // Tokens shared with the other formulas of a shared formula or of the same text moved along
    // (relative to the cell), placed at (row, col) of the given grid (1 xls, 2 xlsx) when they
    // are first needed. Until then the formula costs no tokens of its own.
    // The formula becomes one more holder of shared.
    void SetSharedTokens(const TSharedFormula& shared, std::int32_t row, std::int32_t col, std::int32_t grid);
    bool HasOwnTokens() const { return OwnTokens() != nullptr; }
    // The tokens to evaluate the formula with while its cell is (row, col): tokens it still
    // shares, relative to the cell, when it is where it was read and they name there the cells
    // its own tokens would (so one compiled program serves every formula sharing them, from
    // either file format); else its own.
    const TParsedTokenList* TokensForEvaluation(std::int32_t row, std::int32_t col) const;
    // The cached result (a text result shares its text with the record).
    TSingleFormulaValue GetResult() const;
    void SetResult(const TSingleFormulaValue& result);
    // The text of the STRING record that follows the formula.
    void SetCachedString(std::u16string text) { SetResult(TSingleFormulaValue::CreateString(std::move(text))); }

    // A sheet may hold a million formulas: the fields are declared in an order that leaves no
    // gaps between them, the private ones among the public.

    // Body bytes 16-19 as read; written back unless the formula was calculated.
    std::array<std::uint8_t, 4> KeptBytes{};

private:
    std::uint16_t FOptionFlags = 0;

public:
    bool Calculated : 1 = true;
    // Set while the formula is being recalculated: meeting it again is a circular reference.
    bool InCalculation : 1 = false;
    // On the sheet's formula list (Next, Prev).
    bool InFormulaList : 1 = false;
    // Calculated in a pass of the recalculation driver from a value that was not there yet: read as
    // not there, and calculated again once it is (never set outside a driver's pass).
    bool Deferred : 1 = false;

private:
    // 1 xls, 2 xlsx: the grid FShared's tokens are placed in.
    std::uint8_t FSharedGrid : 2 = 1;
    // The cached result's kind (a TFormulaValueKind): a number, date, boolean or error (its code)
    // in FResultNumber; a text or any other kind whole in FResultOther.
    std::uint8_t FResultKind = 0;

public:
    // Row and column of the cell, as read.
    std::int32_t Row = 0;
    std::int32_t Col = 0;

private:
    // The cell FShared's tokens are placed at.
    std::int32_t FSharedRow = 0;
    std::int32_t FSharedCol = 0;

public:
    // cce and the formula bytes as stored, while no tokens are set.
    std::span<const std::uint8_t> StoredFormula() const {
        return FRare ? std::span<const std::uint8_t>(FRare->StoredFormula) : std::span<const std::uint8_t>();
    }
    std::int32_t StoredTokenSize() const { return FRare ? FRare->StoredTokenSize : 0; }
    std::uint16_t GetOptionFlags() const { return FOptionFlags; }
    void SetOptionFlags(std::uint16_t value) { FOptionFlags = value; }

    TArrayRecord* GetArrayRecord() const { return FRare ? FRare->Array.get() : nullptr; }
    // Marks the formula as part of an array formula too.
    void SetArrayRecord(std::unique_ptr<TArrayRecord> record);
    TTableRecord* GetTableRecord() const { return FRare ? FRare->Table.get() : nullptr; }
    void SetTableRecord(std::unique_ptr<TTableRecord> record);

    // Neither a cell of an array formula or data table nor held as stored bytes alone: its
    // result is its own. Makes no tokens, so it may be asked from another thread while the
    // workbook is still read.
    bool IsOnItsOwn() const;
    // True with the anchor when the tokens are exactly one pointer token.
    bool TryGetAnchor(std::int32_t& row, std::int32_t& col) const;

    // Set by the owner so the formula bytes can name sheets and names.
    IFormulaWorkbook* Workbook = nullptr;

    // The formula's own result and flags while a data table is evaluated
    // (what-if data); none outside a table's evaluation. Copies never carry it.
    TWhatIfData* GetWhatIf() const { return FRare ? FRare->WhatIf.get() : nullptr; }
    std::unique_ptr<TWhatIfData>& WhatIfSlot() { return Rare().WhatIf; }
    void DropWhatIf();
    // True with the anchor when the tokens are exactly one data-table pointer.
    bool TryGetTableAnchor(std::int32_t& row, std::int32_t& col) const;

    // Links of the sheet's formula list.
    TFormulaRecord* Next = nullptr;
    TFormulaRecord* Prev = nullptr;

private:
    // The 8 result bytes of the stored record.
    void ResultBytes(std::uint8_t* bytes) const;
    bool HasStringResult() const;
    std::int32_t StringRecordSize() const;

    // The formula bytes of the record: converted from the tokens, or as stored.
    TBytes FormulaBody(std::int32_t& tokenSize) const;
    void OwnSharedTokens() const;
    std::unique_ptr<TParsedTokenList> SharedTokensHere() const;

    // The tokens, one or the other (a word for both: a sheet may hold a million formulas):
    // - its own, owned (SharedBit clear; 0 for none);
    // - with SharedBit set, the shared formula (the formula one of its holders) whose tokens it
    //   uses placed at its own cell (FSharedRow, FSharedCol). That cell is where it was read,
    //   which later moves of the cell do not change: the tokens are made as the load would have
    //   made them, before anything adjusts them.
    static constexpr std::uintptr_t SharedBit = 1;
    mutable std::uintptr_t FTokenBits = 0;
    TParsedTokenList* OwnTokens() const {
        return FTokenBits & SharedBit ? nullptr : reinterpret_cast<TParsedTokenList*>(FTokenBits);
    }
    const TSharedFormula* Shared() const {
        return FTokenBits & SharedBit ? reinterpret_cast<const TSharedFormula*>(FTokenBits & ~SharedBit) : nullptr;
    }
    // Frees the own tokens or lets the shared formula go, then holds bits.
    void HoldTokens(std::uintptr_t bits) const noexcept;
    // One or the other by FResultKind (ResultHeldWhole): most results are numbers, and a
    // formula need not hold room for both.
    union {
        double FResultNumber = 0;
        const TSingleFormulaValue* FResultOther; // owned
    };
    TFormulaValueKind ResultKind() const { return static_cast<TFormulaValueKind>(FResultKind); }
    bool ResultHeldWhole() const;
    void DropResultOther();

    // What few formulas have: the bytes of an xls formula read alone (not shared), an array
    // formula's or data table's block, what-if data. Held apart, so the many formulas of a large
    // sheet stay small; made when first needed and never dropped while the record lives.
    struct TRareParts {
        TBytes StoredFormula;
        std::int32_t StoredTokenSize = 0;
        std::unique_ptr<TArrayRecord> Array;
        std::unique_ptr<TTableRecord> Table;
        std::unique_ptr<TWhatIfData> WhatIf;
    };
    TRareParts& Rare();
    // Drops the stored formula bytes: the tokens now say what the formula is.
    void DropStoredFormula();
    std::unique_ptr<TRareParts> FRare;
};

// Every formula record held in the rows of one cell list, in the order they
// entered; the rows' add and delete hooks keep it in step. Does not own them.
class TFormulaCache : public TDevuRerObject {
public:
    void Add(TFormulaRecord* formula);
    void Remove(TFormulaRecord* formula);
    void Clear();
    std::int32_t Count() const { return FCount; }
    TFormulaRecord* First() const { return FFirst; }

private:
    TFormulaRecord* FFirst = nullptr;
    TFormulaRecord* FLast = nullptr;
    std::int32_t FCount = 0;
};

} // namespace sorvelin::engine
