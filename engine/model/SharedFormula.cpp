/*
 * Parses the formula of a block of cells once into relative tokens, measures how far they reach,
 * and lets the cells that point at the block's anchor share them. While a sheet loads, LoadShrFmla
 * stores the formula under the anchor of the pending cell and resolves that cell, and later cells
 * find it by the same anchor. Tokens for a single cell are made on a clone, so the shared ones
 * stay as parsed.
 */
#include "engine/model/SharedFormula.h"

#include <algorithm>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

TSharedFormula::TSharedFormula(IFormulaWorkbook* names, TFunctionCache* cache, std::int32_t byteCount,
                               std::int32_t start, std::span<const std::uint8_t> data, std::int32_t anchorCol,
                               std::int32_t anchorRow)
    : FAnchorCol(anchorCol), FAnchorRow(anchorRow),
      FTokens(TFormulaConvertBiff8ToInternal::ParseRelative(names, cache, true, byteCount, start, data)) {
    MeasureOffsets();
}

TSharedFormula::TSharedFormula(std::unique_ptr<TParsedTokenList> tokens, std::int32_t anchorCol, std::int32_t anchorRow)
    : FAnchorCol(anchorCol), FAnchorRow(anchorRow), FTokens(std::move(tokens)) {
    MeasureOffsets();
}

TSharedFormula::~TSharedFormula() = default;

void TSharedFormula::DropHolder() const noexcept {
    // fetch_sub returns the count before the drop, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' uses finish before the delete. The object
    // must have come from new, and the caller may not touch it afterwards.
    if (FHolders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The limits start at 0, so they take in the cell itself: a single offset of +2 gives 0 to 2.
// Absolute parts do not move with the cell and are left out.
void TSharedFormula::MeasureOffsets() {
    auto rowPart = [this](std::int32_t offset, bool absolute) {
        if (absolute) return;
        FMinRowOffset = std::min(FMinRowOffset, offset);
        FMaxRowOffset = std::max(FMaxRowOffset, offset);
    };
    auto colPart = [this](std::int32_t offset, bool absolute) {
        if (absolute) return;
        FMinColOffset = std::min(FMinColOffset, offset);
        FMaxColOffset = std::max(FMaxColOffset, offset);
    };
    for (std::int32_t i = 0; i < FTokens->Count(); ++i) {
        TBaseParsedToken* token = FTokens->GetToken(i);
        const TBaseRefToken* ref = AsBaseRefToken(token);
        if (!ref || !ref->IsRelativeToCell()) continue;
        if (const TRefToken* cell = AsRefToken(token)) {
            rowPart(cell->Row(), cell->RowAbsolute());
            colPart(cell->Col(), cell->ColAbsolute());
        } else if (const TAreaToken* area = AsAreaToken(token)) {
            // Both corners count, since either may hold the least or the greatest offset.
            rowPart(area->Row1(), area->Row1Absolute());
            colPart(area->Col1(), area->Col1Absolute());
            rowPart(area->Row2(), area->Row2Absolute());
            colPart(area->Col2(), area->Col2Absolute());
        }
    }
}

bool TSharedFormula::PlacesAsEvaluated(std::int32_t row, std::int32_t col, std::int32_t grid) const {
    if (grid != 1) return true;
    // Widened to 64 bits so that adding an offset cannot overflow. In row 0, a least offset of -1
    // gives -1 and the answer is false.
    const std::int64_t r = row, c = col;
    return r + FMinRowOffset >= 0 && r + FMaxRowOffset <= MaxXlsRowIndex && c + FMinColOffset >= 0 &&
           c + FMaxColOffset <= MaxXlsColIndex;
}

bool TShrFmlaRecordList::TryGet(std::int32_t anchorCol, std::int32_t anchorRow, const TSharedFormula*& formula) const {
    const auto it = FItems.find(Key(anchorCol, anchorRow));
    formula = it == FItems.end() ? nullptr : it->second.Get();
    return formula != nullptr;
}

void TShrFmlaRecordList::Add(std::unique_ptr<TSharedFormula> formula) {
    if (!formula) return;
    const std::uint64_t key = Key(formula->AnchorCol(), formula->AnchorRow());
    // The formula is released only after this check, so a duplicate is freed by its unique_ptr on
    // return.
    if (FItems.contains(key)) return;
    FItems.emplace(key, TSharedFormulaRef(formula.release()));
}

std::unique_ptr<TParsedTokenList> TShrFmlaRecordList::TokensForCell(const TParsedTokenList& shared, std::int32_t row,
                                                                    std::int32_t col, std::int32_t grid) {
    // Other cells still read the shared list, so the references are replaced in a copy.
    std::unique_ptr<TParsedTokenList> tokens = shared.Clone(false, nullptr);
    for (std::int32_t i = 0; i < tokens->Count(); ++i) {
        const TBaseRefToken* ref = AsBaseRefToken(tokens->GetToken(i));
        if (!ref || !ref->IsRelativeToCell()) continue;
        // ReplaceCurrentRef works at the list's current position, which must be set first.
        tokens->MoveTo(i);
        tokens->ReplaceCurrentRef(row, col, grid);
    }
    // Rewound so that a reader starts at the first token.
    tokens->MoveTo(0);
    return tokens;
}

void TShrFmlaRecordList::ResolveFormula(TFormulaRecord& formula, std::int32_t row, std::int32_t col) const {
    std::int32_t anchorRow = 0, anchorCol = 0;
    // An anchor with no stored formula also leaves the record as it is; for the pending cell,
    // LoadShrFmla tries again once the formula is there.
    if (!formula.TryGetAnchor(anchorRow, anchorCol)) return;
    ResolvePointer(formula, anchorRow, anchorCol, row, col);
}

bool TShrFmlaRecordList::ResolvePointer(TFormulaRecord& formula, std::int32_t anchorRow, std::int32_t anchorCol,
                                        std::int32_t row, std::int32_t col) const {
    const auto it = FItems.find(Key(anchorCol, anchorRow));
    if (it == FItems.end()) return false;
    formula.SetSharedTokens(*it->second, row, col, 1);
    return true;
}

void TShrFmlaRecordList::LoadShrFmla(TFormulaRecord* pending, std::int32_t row, std::int32_t col,
                                     std::span<const std::uint8_t> data, IFormulaWorkbook* names,
                                     TFunctionCache* cache) {
    std::int32_t anchorRow = 0, anchorCol = 0;
    if (!pending || !pending->TryGetAnchor(anchorRow, anchorCol)) RaiseFileInvalid();
    if (data.size() < 10) RaiseFileInvalid();
    const std::int32_t byteCount = BytesToUInt16(data, 8);
    // The token length is at bytes 8 and 9 and the tokens start at 10. The size check above keeps
    // the subtraction from wrapping: a body of 30 bytes allows at most 20 token bytes.
    if (static_cast<std::size_t>(byteCount) > data.size() - 10) RaiseFileInvalid();
    Add(std::make_unique<TSharedFormula>(names, cache, byteCount, 10, data, anchorCol, anchorRow));
    // Must follow Add, which puts the formula where this lookup finds it.
    ResolveFormula(*pending, row, col);
}

} // namespace sorvelin::engine
