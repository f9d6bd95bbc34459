// Data validations of the active sheet: added, listed, cleared, and checked
// against cell values.
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/model/DataValidation.h"
#include "engine/model/ModelCalculation.h"

namespace sorvelin::engine {

namespace {

TDataValidationList& Validations(TXlsFile& file) {
    return ActiveSheetOf(file).DataValidations();
}

// Turns the caller's 1-based rule number into the list's 0-based one. When the sheet has no
// validations the upper bound is 0, so no index passes.
std::int32_t CheckedRule(TXlsFile& file, std::int32_t index) {
    TExcelFile::CheckRange(index, 1, Validations(file).GetCount(), TArgumentId::DataValidationIndex);
    return index - 1;
}

// Checks both corners while they are still 1-based; callers shift the range to 0-based only
// afterwards.
void ValidationCheckCellRange(const TXlsCellRange& range) {
    TExcelFile::CheckRowAndCol(range.Top, range.Left);
    TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
}

} // namespace

void TXlsFile::ClearAllDataValidation() {
    Validations(*this).Clear();
}

void TXlsFile::ClearDataValidation(const TXlsCellRange& range) {
    TDataValidationList& list = Validations(*this);
    ValidationCheckCellRange(range);
    list.ClearRange(range.ToZeroBased(), false);
}

void TXlsFile::AddDataValidation(const TXlsCellRange& range, const TDataValidationInfo& info) {
    TDataValidationList& list = Validations(*this);
    ValidationCheckCellRange(range);
    // The rule goes in with the formula workbook and the sheet it belongs to. The range is 0-based
    // here, while the sheet index in the context stays 1-based.
    list.AddValidation(range.ToZeroBased(), info, -1, -1, false, true, true,
                       TDataValidationContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex(), nullptr});
}

TDataValidationInfo TXlsFile::GetDataValidation(std::int32_t row, std::int32_t col, TXlsCellRange& range) {
    const TDataValidationList& list = Validations(*this);
    CheckRowAndCol(row, col);
    return list.GetValidationAt(
        row - 1, col - 1, TDataValidationContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex(), nullptr}, range);
}

TDataValidationInfo TXlsFile::GetDataValidationInfo(std::int32_t index) {
    const std::int32_t rule = CheckedRule(*this, index);
    return Validations(*this).GetValidationInfo(
        rule, TDataValidationContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex(), nullptr}, true);
}

std::vector<TXlsCellRange> TXlsFile::GetDataValidationRanges(std::int32_t index) {
    const std::int32_t rule = CheckedRule(*this, index);
    return Validations(*this).GetValidationRanges(rule, true);
}

// Tests a value by putting it in the cell for a moment, because the rules are evaluated against
// the sheet itself. Returns -1 when no rule fails, else the 1-based number of the failed rule,
// which GetDataValidationInfo accepts.
std::int32_t TXlsFile::CheckDataValidation(std::int32_t row, std::int32_t col, const TCellValue& value,
                                           bool keepIfValid) {
    const TDataValidationList& list = Validations(*this);
    CheckRowAndCol(row, col);
    std::int32_t oldXf = -1;
    // Value and format are both read before the write, since both are needed to put the cell back.
    const TCellValue old = GetCellValue(row, col, oldXf);
    std::int32_t result = -1;
    try {
        SetCellValue(row, col, value, -1);
        // Created after the new value is in place, so the calculation starts from the sheet as it
        // would be with that value.
        std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(*this);
        TModelValidationEvaluator evaluator(*calculation);
        const std::int32_t failed = list.CheckCell(evaluator, FImpl->ActiveSheetIndex(), row - 1, col - 1);
        result = failed < 0 ? -1 : failed + 1;
    } catch (...) {
        // A check that fails midway leaves the cell as it was.
        SetCellValue(row, col, old, oldXf);
        throw;
    }
    // The new value stays only when it passed and the caller asked to keep it. A refused value is
    // taken out again whatever keepIfValid says.
    if (!(keepIfValid && result == -1)) SetCellValue(row, col, old, oldXf);
    return result;
}

// Checks the cells already on the active sheet against one rule. The evaluator works on the
// calculation created here, so that object must live until the search is over.
std::vector<TCellAddress> TXlsFile::GetInvalidCells(std::int32_t index, std::int32_t maximum) {
    const std::int32_t rule = CheckedRule(*this, index);
    std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(*this);
    TModelValidationEvaluator evaluator(*calculation);
    std::vector<TCellAddress> cells;
    Validations(*this).FindInvalidCells(evaluator, rule, FImpl->ActiveSheetIndex(), maximum, cells);
    return cells;
}

// Works on the sheet given, active or not, and uses one calculation for all its rules.
std::vector<TCellAddress> TXlsFile::GetInvalidCellsOnSheet(std::int32_t sheet, std::int32_t maximum) {
    const TDataValidationList& list = SheetOf(*this, sheet).DataValidations();
    std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(*this);
    TModelValidationEvaluator evaluator(*calculation);
    std::vector<TCellAddress> cells;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        // Zero means no limit, so a used-up limit has to end the loop here: passed on as 0 it
        // would lift the limit. With a maximum of 10 and 7 cells found by the first rule, the
        // second is asked for 3.
        const std::int32_t left = maximum > 0 ? maximum - static_cast<std::int32_t>(cells.size()) : 0;
        if (maximum > 0 && left <= 0) break;
        std::vector<TCellAddress> found;
        list.FindInvalidCells(evaluator, i, sheet, left, found);
        // Results are added rule by rule and repeats are not removed, so a cell refused by two
        // rules can be listed twice.
        cells.insert(cells.end(), found.begin(), found.end());
    }
    return cells;
}

std::vector<TCellAddress> TXlsFile::GetInvalidCellsInWorkbook(std::int32_t maximum) {
    CheckActiveSheet();
    std::vector<TCellAddress> cells;
    for (std::int32_t sheet = 1; sheet <= GetSheetCount(); ++sheet) {
        // The limit is shared by the whole workbook: each sheet gets what the earlier ones left,
        // and the search stops when nothing is left, for the same reason as within one sheet.
        const std::int32_t left = maximum > 0 ? maximum - static_cast<std::int32_t>(cells.size()) : 0;
        if (maximum > 0 && left <= 0) break;
        std::vector<TCellAddress> found = GetInvalidCellsOnSheet(sheet, left);
        cells.insert(cells.end(), found.begin(), found.end());
    }
    return cells;
}

} // namespace sorvelin::engine
