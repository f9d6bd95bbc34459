#pragma once
// Shared formulas while a BIFF8 sheet loads: each cell of a block holds only a
// pointer to the block's anchor, and the SHRFMLA record after the anchor's
// FORMULA record carries the formula. The list keeps those formulas until the
// sheet is read; every pointing cell shares the formula's tokens and gets its
// own copy only when something needs them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFormulaRecord;
class TFunctionCache;
class TParsedTokenList;

class TSharedFormula : public TDevuRerObject {
public:
    // byteCount formula bytes from start of the SHRFMLA data, read as relative tokens.
    TSharedFormula(IFormulaWorkbook* names, TFunctionCache* cache, std::int32_t byteCount, std::int32_t start,
                   std::span<const std::uint8_t> data, std::int32_t anchorCol, std::int32_t anchorRow);
    TSharedFormula(std::unique_ptr<TParsedTokenList> tokens, std::int32_t anchorCol, std::int32_t anchorRow);
    ~TSharedFormula() override;

    std::int32_t AnchorCol() const { return FAnchorCol; }
    std::int32_t AnchorRow() const { return FAnchorRow; }
    const TParsedTokenList& Tokens() const { return *FTokens; }
    // True when the tokens placed at (row, col) of the grid (1 xls, 2 xlsx) name the cells that
    // evaluation finds by reading them relative to that cell, which wraps at the engine's edges:
    // always in the engine's grid, and in the xls one when no relative part runs past its edges.
    bool PlacesAsEvaluated(std::int32_t row, std::int32_t col, std::int32_t grid) const;

    // Its holders: the formulas that share the tokens and the lists that hand them out. The count
    // lives in the object, so that a formula holds it by one pointer (a column of formulas sharing
    // one costs a word a cell, not a shared pointer's two); the last holder to go frees it.
    void AddHolder() const noexcept { FHolders.fetch_add(1, std::memory_order_relaxed); }
    void DropHolder() const noexcept;

private:
    void MeasureOffsets();

    mutable std::atomic<std::int32_t> FHolders{0};

    std::int32_t FAnchorCol;
    std::int32_t FAnchorRow;
    std::unique_ptr<TParsedTokenList> FTokens;
    // The least and greatest relative row and column offsets of the tokens (0 without any).
    std::int32_t FMinRowOffset = 0, FMaxRowOffset = 0, FMinColOffset = 0, FMaxColOffset = 0;
};

// One holder of a shared formula, for the lists and readers that keep them.
using TSharedFormulaRef = TSharedRecordRef<const TSharedFormula>;

class TShrFmlaRecordList : public TDevuRerObject {
public:
    bool TryGet(std::int32_t anchorCol, std::int32_t anchorRow, const TSharedFormula*& formula) const;
    // The first shared formula stored for an anchor wins.
    void Add(std::unique_ptr<TSharedFormula> formula);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

    // A FORMULA record of the cell (row, col) arrived: when it points at an
    // anchor with a shared formula it gets that formula, placed at its cell.
    void ResolveFormula(TFormulaRecord& formula, std::int32_t row, std::int32_t col) const;
    // The same for a formula whose pointer was not parsed: true when the anchor has a shared
    // formula, which the formula of (row, col) then shares.
    bool ResolvePointer(TFormulaRecord& formula, std::int32_t anchorRow, std::int32_t anchorCol, std::int32_t row,
                        std::int32_t col) const;
    // A SHRFMLA record arrived after the pending formula of (row, col): FileInvalid
    // without a pending formula that points at an anchor.
    void LoadShrFmla(TFormulaRecord* pending, std::int32_t row, std::int32_t col, std::span<const std::uint8_t> data,
                     IFormulaWorkbook* names, TFunctionCache* cache);

    // The shared tokens with their relative references made absolute for the
    // cell, wrapping at the edges of the grid (1 the xls sheet, 2 the xlsx one).
    static std::unique_ptr<TParsedTokenList> TokensForCell(const TParsedTokenList& shared, std::int32_t row,
                                                           std::int32_t col, std::int32_t grid = 1);

private:
    static std::uint64_t Key(std::int32_t anchorCol, std::int32_t anchorRow) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(anchorRow)) << 32) |
               static_cast<std::uint32_t>(anchorCol);
    }

    std::unordered_map<std::uint64_t, TSharedFormulaRef> FItems;
};

} // namespace sorvelin::engine
