/*
 * Keeps the token list of one chart formula in step with edits to the workbook. The arrange
 * methods do nothing without tokens and otherwise let TTokenManipulator rewrite them in place.
 * Inserts and moves also pass in the bounds object, emptied beforehand, while sheet-only changes
 * leave it alone. An error about a token that cannot be adjusted is turned into a chart error on
 * its way out.
 */
#include "engine/formulas/XlsxChartFormulaRecord.h"

#include "engine/formulas/FormulaBounds.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

// A token the arrangement cannot handle is the chart's error, naming the token.
template <class F> auto ChartFormulaErrors(F&& operation) {
    try {
        return operation();
    } catch (const EDevuRerException& e) {
        // Other errors leave unchanged; the bare throw passes on the same exception object.
        if (e.Error() != TEngineError::TokenNotAdjusted) throw;
        Raise(TEngineError::ChartFormulaToken, {static_cast<std::int32_t>(e.Token())});
    }
}

} // namespace

TXlsxChartFormulaRecord::TXlsxChartFormulaRecord(std::unique_ptr<TParsedTokenList> tokens)
    : FTokens(std::move(tokens)) {}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header just declares those.
TXlsxChartFormulaRecord::~TXlsxChartFormulaRecord() = default;

bool TXlsxChartFormulaRecord::HasTokens() const {
    return FTokens && FTokens->Count() > 0;
}

void TXlsxChartFormulaRecord::ResetBounds() {
    if (FBounds)
        FBounds->Clear();
    else
        FBounds = std::make_unique<TFormulaBounds>();
}

void TXlsxChartFormulaRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                 std::int32_t colCount, std::int32_t copyRowOffset,
                                                 std::int32_t copyColOffset, const TArrangeSheetInfo& sheetInfo) {
    if (!HasTokens()) return;
    if (FBounds && copyRowOffset == 0 && copyColOffset == 0 &&
        FBounds->IsAffectedByRange(range, sheetInfo.InsSheet, rowCount, colCount))
        return;
    ResetBounds();
    ChartFormulaErrors([&] {
        TTokenManipulator::ArrangeInsertRange(*FTokens, range, -1, -1, rowCount, colCount, copyRowOffset, copyColOffset,
                                              sheetInfo, false, FBounds.get());
    });
}

void TXlsxChartFormulaRecord::ArrangeInsertSheets(std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                                  const TArrangeSheetInfo& sheetInfo) {
    // The range ends before it starts and both counts are 0, so no cells are inserted; what
    // remains to apply is sheetInfo and the copy offsets.
    ArrangeInsertRange(TXlsCellRange::Create(0, 0, -1, -1), 0, 0, copyRowOffset, copyColOffset, sheetInfo);
}

void TXlsxChartFormulaRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                               const TArrangeSheetInfo& sheetInfo) {
    if (!HasTokens()) return;
    // Old bounds describe the references before the move, so they are emptied before the
    // manipulator receives them.
    ResetBounds();
    ChartFormulaErrors([&] {
        TTokenManipulator::ArrangeMoveRange(*FTokens, range, -1, -1, newRow, newCol, sheetInfo, FBounds.get());
    });
}

void TXlsxChartFormulaRecord::ArrangeSheetsOnly(const TArrangeSheetInfo& sheetInfo) {
    if (!HasTokens()) return;
    // The bounds are neither passed nor cleared here; those that record a sheet stay until
    // DropSheetBounds is called.
    ChartFormulaErrors([&] { TTokenManipulator::ArrangeSheetsOnly(*FTokens, sheetInfo); });
}

void TXlsxChartFormulaRecord::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (HasTokens()) FTokens->RenameTable(oldName, newName);
}

bool TXlsxChartFormulaRecord::Has3DRefs() const {
    if (!HasTokens()) return false;
    return ChartFormulaErrors([&] { return TTokenManipulator::Has3DRefs(*FTokens, false); });
}

void TXlsxChartFormulaRecord::DropSheetBounds() {
    // Resetting to null, not clearing, puts the record back to its state before the first
    // arrangement, so the next insert has no bounds to consult and arranges in full.
    if (FBounds && FBounds->HasSheets()) FBounds.reset();
}

} // namespace sorvelin::engine
