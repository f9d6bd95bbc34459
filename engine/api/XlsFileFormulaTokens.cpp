// Formulas as public tokens, and the what-if data tables of the active sheet.
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaConverterInternalToToken.h"
#include "engine/formulas/FormulaConverterTokenToInternal.h"
#include "engine/formulas/TableToken.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Token.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

// ---- formulas as tokens ----

std::unique_ptr<TTokenList> TXlsFile::GetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    // Addresses are 1-based at this interface and 0-based in the cell list. A cell without a
    // formula gives null, not an empty token list.
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    const TParsedTokenList* tokens = cells.GetFormulaTokens(row - 1, col - 1);
    if (!tokens) return nullptr;
    return TFormulaConverterInternalToToken::ConvertTokensToApiTokens(*FImpl->FormulaWorkbook(), *tokens);
}

std::unique_ptr<TTokenList> TXlsFile::ParseFormulaTokens(std::int32_t sheet, const std::u16string& formula) {
    // The sheet is where table references of the text are looked for.
    auto parser = TFormulaConvertTextToInternal::Create(FImpl->FormulaWorkbook(), formula, true, sheet);
    // Parse has to run before ExtractTokens, which hands over the list that parsing built.
    parser->Parse();
    const std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
    return TFormulaConverterInternalToToken::ConvertTokensToApiTokens(*FImpl->FormulaWorkbook(), *tokens);
}

// The tokens are converted before the cell is touched, so a list the converter refuses with an
// exception leaves the old content in place.
void TXlsFile::SetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col, const TTokenList& tokens) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    std::unique_ptr<TParsedTokenList> parsed =
        TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(*FImpl->FormulaWorkbook(), tokens);
    // The formula goes in with an empty value as its result, which is why the workbook is marked
    // for recalculation right after.
    cells.SetValue(row - 1, col - 1, std::move(parsed), -1, TCellValue());
    Recalculation().SetNeedsRecalc(true);
}

// The text is written as seen from row 0, column 0, in the reference style the workbook is set to.
std::u16string TXlsFile::FormulaTokensToText(const TTokenList& tokens) {
    const std::unique_ptr<TParsedTokenList> parsed =
        TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(*FImpl->FormulaWorkbook(), tokens);
    return FImpl->GetFormulaText(*parsed, 0, 0, nullptr, GetFormulaReferenceStyle());
}

// ---- what-if data tables ----

std::vector<TCellAddress> TXlsFile::GetDataTables() {
    return ActiveSheetOf(*this).Cells().GetDataTableFormulas();
}

TXlsCellRange TXlsFile::GetDataTable(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellAddress& rowInput,
                                     TCellAddress& colInput) {
    TCellList& cells = FImpl->CheckedCells(sheet, row, col);
    // Every cell of a table points at its first cell, which holds the table's inputs.
    std::int32_t firstRow = row - 1, firstCol = col - 1;
    // Only a formula of exactly one token that is a table pointer moves the position. For any
    // other cell the lookup goes on with the cell's own place.
    if (const TParsedTokenList* tokens = cells.GetFormulaTokens(firstRow, firstCol); tokens && tokens->Count() == 1)
        if (const auto* pointer = dynamic_cast<const TTableObjToken*>(tokens->GetToken(0))) {
            firstRow = pointer->Row();
            firstCol = pointer->Col();
        }
    TXlsCellRange range;
    // Fills all three results at once: the range is returned, the two input cells go out through
    // the parameters.
    cells.GetTableInfo(firstRow, firstCol, range, rowInput, colInput);
    return range;
}

// A null range is a quiet no-op that does not even ask for a recalculation. Otherwise the range
// and both inputs are shifted to 0-based, for example input B3 from row 3, column 2 to row 2,
// column 1.
void TXlsFile::SetDataTable(const TXlsCellRange& range, const TCellAddress& rowInput, const TCellAddress& colInput) {
    TSheet& sheet = ActiveSheetOf(*this);
    if (range.IsNull()) return;
    // The model counts rows and columns from 0; an input not set stays unset.
    auto zeroBased = [](const TCellAddress& cell) {
        TCellAddress result;
        // The test for IsSet matters: subtracting 1 from an unset address would turn it into a set
        // one with a meaningless place. A table with one input relies on the other staying unset.
        if (cell.IsSet) result = TCellAddress::Create(cell.Row - 1, cell.Col - 1);
        return result;
    };
    sheet.Cells().SetTableFormula(range.ToZeroBased(), zeroBased(rowInput), -1, zeroBased(colInput));
    Recalculation().SetNeedsRecalc(true);
}

} // namespace sorvelin::engine
