// The conditional formats of the active sheet, and the look they give a cell.
#include <algorithm>
#include <mutex>

#include "engine/api/XlsFile.h"
#include "engine/api/XlsFileVisibleFormat.h"
#include "engine/features/ConditionalFormat.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/Sheet.h"
#include "engine/model/TableHooks.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

void CheckFormatRanges(const TConditionalFormat& format) {
    for (const TXlsCellRange& range : format.Ranges) {
        if (range.IsNull()) RaiseCoreError(28, {std::u16string(u"nil")});
        TExcelFile::CheckRowAndCol(range.Top, range.Left);
        TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
    }
}

// A rule's formula result taken as a condition: TRUE or a number other than 0.
bool VisibleRuleHolds(const TCellValue& value) {
    if (value.IsBoolean()) return value.AsBoolean();
    if (value.IsNumber() || value.IsDateTime()) return value.AsNumber() != 0;
    return false;
}

// Compares a cell's value with a rule's operand as the comparison operators do: numbers with
// numbers, texts with texts ignoring case; an empty cell counts as 0 or "". -2 when the kinds differ.
int VisibleRuleCompare(const TCellValue& cell, const TCellValue& operand) {
    const bool cellNumber = cell.IsNumber() || cell.IsDateTime() || (cell.IsEmpty() && !operand.IsString());
    const bool operandNumber = operand.IsNumber() || operand.IsDateTime() || operand.IsEmpty();
    if (cellNumber && operandNumber) {
        const double a = cell.IsEmpty() ? 0 : cell.AsNumber(), b = operand.IsEmpty() ? 0 : operand.AsNumber();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if ((cell.IsString() || cell.IsEmpty()) && operand.IsString()) {
        const std::u16string a = ToLowerInv(CellValueToString(cell)), b = ToLowerInv(CellValueToString(operand));
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (cell.IsBoolean() && operand.IsBoolean()) return int(cell.AsBoolean()) - int(operand.AsBoolean());
    return -2;
}

bool VisibleCellIsHolds(std::int32_t op, const TCellValue& cell, const TCellValue& first, const TCellValue& second) {
    namespace C = TConditionType;
    const int c1 = VisibleRuleCompare(cell, first);
    if (op == C::Between || op == C::NotBetween) {
        const int c2 = VisibleRuleCompare(cell, second);
        const bool inside = c1 != -2 && c2 != -2 &&
                            ((c1 >= 0 && c2 <= 0) || (VisibleRuleCompare(first, second) > 0 && c1 <= 0 && c2 >= 0));
        return op == C::Between ? inside : !inside;
    }
    switch (op) {
    case C::Equal:
        return c1 == 0;
    case C::NotEqual:
        return c1 != 0;
    case C::GreaterThan:
        return c1 == 1;
    case C::LessThan:
        return c1 == -1;
    case C::GreaterThanOrEqual:
        return c1 == 0 || c1 == 1;
    case C::LessThanOrEqual:
        return c1 == 0 || c1 == -1;
    default:
        return false;
    }
}

// Lays a rule's differential format over the format shown so far.
void ApplyVisibleDxf(const TDXFRecord& dxf, TDvrFormat& format) {
    dxf.ApplyFontTo(format.Font);
    dxf.ApplyBordersTo(format.Borders);
    dxf.ApplyFillTo(format.FillPattern);
    if (dxf.FNumberFormat) format.Format = dxf.FNumberFormat->FormatText();
}

} // namespace

std::int32_t TXlsFile::GetConditionalFormatCount() {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    return list ? list->Count() : 0;
}

void TXlsFile::DeleteConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    list->Delete(index - 1);
}

void TXlsFile::ClearConditionalFormats() {
    CheckActiveSheet();
    if (TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet)) list->Clear();
}

std::int32_t TXlsFile::AddConditionalFormat(const TConditionalFormat& format) {
    CheckActiveSheet();
    CheckFormatRanges(format);
    auto entry = TConditionalFormatDXF::FromPublic(format, TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex},
                                                   BoundGlobals());
    return TConditionalFormatDXFList::Of(*FActiveSheet).Add(std::move(entry));
}

void TXlsFile::SetConditionalFormat(std::int32_t index, const TConditionalFormat& format) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    CheckFormatRanges(format);
    list->SetItem(index - 1, TConditionalFormatDXF::FromPublic(
                                 format, TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex}, BoundGlobals()));
}

TConditionalFormat TXlsFile::GetConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FActiveSheet);
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    return list->GetItem(index - 1).ToPublic(TCondFmtContext{GetFormulaWorkbook(), FActiveSheetIndex}, BoundGlobals());
}

TDvrFormat GetCellVisibleFormat(TXlsFile& file, std::int32_t row, std::int32_t col, const TDvrFormat& baseFormat,
                                bool withTables) {
    file.CheckActiveSheet();
    TExcelFile::CheckRowAndCol(row, col);
    const std::int32_t sheet = file.GetActiveSheetIndex();
    TSheet& active = file.Workbook().Sheets().GetItem(sheet - 1);
    TWorkbookGlobals& globals = file.Workbook().Globals();
    const std::int32_t r = row - 1, c = col - 1;
    TDvrFormat shown = baseFormat;
    if (withTables && active.Tables()) {
        TDvrFormat table;
        if (active.Tables()->GetCellTableFormat(r, c, baseFormat, globals, table)) shown = table;
    }
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(active);
    if (!list) return shown;

    std::vector<const TConditionalFormatRuleDXF*> rules;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        const TConditionalFormatDXF& format = list->GetItem(i);
        if (!format.Ranges || !format.Bounds.ContainsCell(r, c)) continue;
        bool inside = false;
        for (std::int32_t k = 0; k < format.Ranges->GetCount() && !inside; ++k)
            inside = format.Ranges->GetRange(k).ContainsCell(r, c);
        if (!inside) continue;
        for (const auto& rule : format.Rules)
            rules.push_back(rule.get());
    }
    if (rules.empty()) return shown;
    std::stable_sort(rules.begin(), rules.end(), TConditionalFormatRuleDXF::LessByPriority);

    const TCellValue cell = file.GetCalcCellValue(sheet, row, col);
    // Rule formulas are stored relative to the range, so they are evaluated at the cell itself.
    std::lock_guard<std::recursive_mutex> guard(file.RecalcLock());
    const std::unique_ptr<TModelCalculation> calculation = file.NewCalculation();
    auto evaluate = [&](const TParsedTokenList* formula) {
        return formula ? calculation->EvaluateTokens(*formula, sheet, r, c) : TCellValue();
    };
    auto text = [](const TCellValue& v) { return ToLowerInv(CellValueToString(v)); };
    namespace K = TConditionalFormatKind;
    // Rules in order of precedence; what a rule of higher precedence sets stays.
    std::vector<const TConditionalFormatRuleDXF*> holding;
    for (const TConditionalFormatRuleDXF* rule : rules) {
        bool holds = false;
        switch (rule->Kind) {
        case K::Expression:
            holds = VisibleRuleHolds(evaluate(rule->Formula1.get()));
            break;
        case K::CellIs:
            holds = VisibleCellIsHolds(rule->Operator, cell, evaluate(rule->Formula1.get()),
                                       evaluate(rule->Formula2.get()));
            break;
        case K::ContainsText:
        case K::NotContainsText:
        case K::BeginsWith:
        case K::EndsWith: {
            std::u16string wanted;
            if (!rule->IsSingleString(&wanted)) wanted = CellValueToString(evaluate(rule->Formula1.get()));
            wanted = ToLowerInv(wanted);
            const std::u16string have = text(cell);
            if (rule->Kind == K::BeginsWith)
                holds = have.starts_with(wanted);
            else if (rule->Kind == K::EndsWith)
                holds = have.ends_with(wanted);
            else
                holds = (have.find(wanted) != std::u16string::npos) == (rule->Kind == K::ContainsText);
            break;
        }
        case K::ContainsBlanks:
        case K::NotContainsBlanks: {
            const bool blank =
                cell.IsEmpty() || (cell.IsString() && text(cell).find_first_not_of(u' ') == std::u16string::npos);
            holds = blank == (rule->Kind == K::ContainsBlanks);
            break;
        }
        case K::ContainsErrors:
        case K::NotContainsErrors:
            holds = cell.IsError() == (rule->Kind == K::ContainsErrors);
            break;
        default:
            // Scales, bars, icons and rules ranking the whole range draw or need the range's values.
            break;
        }
        if (!holds) continue;
        holding.push_back(rule);
        if (rule->StopIfTrue) break;
    }
    const TDXFRecordList& dxfs = globals.GetDXF();
    for (auto it = holding.rbegin(); it != holding.rend(); ++it)
        if ((*it)->DxfIndex >= 0 && (*it)->DxfIndex < dxfs.Count())
            ApplyVisibleDxf(*dxfs.GetItem((*it)->DxfIndex), shown);
    return shown;
}

} // namespace sorvelin::engine
