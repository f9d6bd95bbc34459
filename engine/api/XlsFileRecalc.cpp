// The workbook object's recalculation entry over its model, and evaluation on request.
#include <algorithm>
#include <map>

#include "engine/api/LinkedWorkbookSet.h"
#include "engine/api/RecalcEntry.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/RecalcDriver.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

// How a calculation over the file's model reports to its recalculation entry
// and reads the workbooks linked to it.
TWorkbook::TCalcHooks CalcHooksOf(TXlsFile& file) {
    // The lambdas below capture the file and its recalculation entry by reference, so the hooks
    // must not outlive either of them.
    TWorkbook::TCalcHooks hooks;
    TRecalcEntry& entry = file.Recalculation();
    hooks.CollectingUnsupported = entry.GetCollectingUnsupportedFormulas();
    hooks.OnUnsupported = [&entry](std::int32_t kind, std::u16string_view name) {
        entry.AddUnsupportedFormula(kind, name);
    };
    hooks.OnCurrentCell = [&file, &entry](std::int32_t sheet, std::int32_t row, std::int32_t col) {
        TCellAddress cell;
        // Sheet numbers arrive here counted from 1 while the globals count from 0, so sheet 1
        // reads name 0. Row and column are passed on as they come.
        cell.Sheet = TXlsFileInside::Workbook(file).Globals().GetSheetName(sheet - 1);
        cell.Row = row;
        cell.Col = col;
        cell.IsSet = true;
        entry.SetCurrentCalcCell(cell);
    };
    hooks.LinkedBook = [&file](std::u16string_view book) -> std::unique_ptr<TModelCalculation> {
        TXlsFile* other = file.GetLinkedFile(book);
        // Null is returned for a book that is not in the linked set, for the file itself, and for
        // a file whose workbook is not loaded. Otherwise the other file gets a calculation of its
        // own with its own hooks, so links inside it resolve through that file's set.
        if (!other || other == &file || !TXlsFileInside::Workbook(*other).Loaded()) return nullptr;
        return TXlsFileInside::NewCalculation(*other);
    };
    return hooks;
}

// Adapter through which the recalculation entry reaches the file: it keeps no state beyond the
// reference and forwards each request to the file, its model or its linked set.
class TXlsRecalcHost : public IRecalcHost {
public:
    explicit TXlsRecalcHost(TXlsFile& file) : FFile(file) {}
    void CheckActiveSheet() override { FFile.CheckActiveSheet(); }
    std::int32_t WorkbookSheetCount() override {
        // An unloaded workbook counts as having no sheets, so the globals are read only once it is
        // loaded.
        return TXlsFileInside::Workbook(FFile).Loaded() ? TXlsFileInside::Workbook(FFile).Globals().GetSheetCount() : 0;
    }
    std::u16string ActiveFileName() override { return FFile.GetActiveFileName(); }
    std::recursive_mutex& RecalcLock() override { return TXlsFileInside::RecalcLock(FFile); }
    void ResetCalcState() override { FFile.ResetFormulaCalcState(); }
    // Both list parameters stay unnamed: unsupported formulas reach the entry through the
    // OnUnsupported hook instead. CalcHooksOf asks the file for its entry again, and gets the
    // existing one.
    void CalcAllSheets(TUnsupportedFormulaList*, TDropoutStack*) override {
        if (TXlsFileInside::Workbook(FFile).Loaded()) TXlsFileInside::Workbook(FFile).CalcAllSheets(CalcHooksOf(FFile));
    }
    // False means that there is no linked set, so nothing was recalculated by this call; true
    // means that the set took the work over.
    bool RecalcLinked(bool forced) override {
        if (!FFile.LinkedWorkbooks) return false;
        FFile.LinkedWorkbooks->Recalc(forced);
        return true;
    }
    std::unique_ptr<TUnsupportedFormulaList> CollectLinked() override {
        return FFile.LinkedWorkbooks ? FFile.LinkedWorkbooks->CollectUnsupportedFormulas() : nullptr;
    }
    // Sheets keep no evaluated conditional-format results yet.
    void InvalidateConditionalFormats() override {}
    // This accessor and the two after it hand out references, so the entry reads and writes the
    // file's own settings rather than copies. The recalculating flag is the same one that
    // TEvaluating raises during an evaluation on request.
    std::int32_t& RecalcModeSetting() override { return TXlsFileInside::RecalcModeSetting(FFile); }
    bool& NeedsRecalcSetting() override { return TXlsFileInside::NeedsRecalcSetting(FFile); }
    bool& RecalculatingSetting() override { return TXlsFileInside::RecalculatingSetting(FFile); }
    TCustomFormulaList& FileFunctions() override { return TXlsFileInside::CustomFormulas(FFile); }

private:
    TXlsFile& FFile;
};

} // namespace

// The host is stored first because the entry is built from it. After the move the parameter is
// empty, so the entry has to be given the stored host.
TRecalcEntry& TXlsFile::TImpl::StartRecalcEntry(std::unique_ptr<IRecalcHost> host) {
    FRecalcHost = std::move(host);
    FRecalcEntry = std::make_unique<TRecalcEntry>(*FRecalcHost);
    return *FRecalcEntry;
}

// Created on first use and then reused, so hooks, settings and registered functions all go through
// one entry per file.
TRecalcEntry& TXlsFile::Recalculation() {
    if (TRecalcEntry* entry = FImpl->RecalcEntry()) return *entry;
    return FImpl->StartRecalcEntry(std::make_unique<TXlsRecalcHost>(*this));
}

void TXlsFile::Recalc(bool forced) {
    Recalculation().Recalc(forced);
}

TXlsFile* TXlsFile::GetLinkedFile(std::u16string_view fileName) {
    return LinkedWorkbooks ? LinkedWorkbooks->GetLinkedFile(fileName) : nullptr;
}

// Builds a calculation over every sheet of the file, in sheet order. It is given plain pointers to
// the sheets' cell lists, so use it while those sheets stay in place; the callers here create one
// per request and drop it afterwards.
std::unique_ptr<TModelCalculation> TXlsFileInside::NewCalculation(TXlsFile& file) {
    TXlsFile::TImpl& impl = *file.FImpl;
    std::vector<TCellList*> cells;
    for (std::int32_t i = 0; i < impl.Workbook().Sheets().Count(); ++i)
        cells.push_back(&impl.Workbook().Sheets().GetItem(i).Cells());
    auto calculation = std::make_unique<TModelCalculation>(impl.BoundGlobals(), std::move(cells));
    // Filter areas are added in the same order as the cell lists, so index i means the same sheet
    // in both.
    for (std::int32_t i = 0; i < impl.Workbook().Sheets().Count(); ++i)
        calculation->FilterAreas.push_back(FilteringAreas(impl.Workbook().Sheets().GetItem(i), i));
    TWorkbook::TCalcHooks hooks = CalcHooksOf(file);
    calculation->CollectingUnsupported = hooks.CollectingUnsupported;
    calculation->OnUnsupported = std::move(hooks.OnUnsupported);
    calculation->OnCurrentCell = std::move(hooks.OnCurrentCell);
    calculation->LinkedBook = std::move(hooks.LinkedBook);
    return calculation;
}

void TXlsFile::ResetFormulaCalcState() {
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i)
        ClearCalcFlags(FImpl->Workbook().Sheets().GetItem(i).Cells());
}

bool TXlsFile::GetUserDefinedFunctionLocation(const std::u16string& name, std::int32_t& location) {
    return Recalculation().GetUserDefinedFunctionLocation(name, location);
}

namespace {

std::vector<TCellList*> AllCells(TWorkbook& book) {
    std::vector<TCellList*> cells;
    for (std::int32_t i = 0; i < book.Sheets().Count(); ++i)
        cells.push_back(&book.Sheets().GetItem(i).Cells());
    return cells;
}

// Every formula back to not calculated, so that what is read next is current.
void ResetCalcState(const std::vector<TCellList*>& cells) {
    for (TCellList* c : cells)
        ClearCalcFlags(*c);
}

// A value as formula text: what EvaluateUserDefinedFunction passes to a function of the engine.
std::u16string ValueAsFormulaText(const TCellValue& value) {
    // Numbers and dates share one branch, so a date is passed as its number. An empty value gives
    // no text at all, which leaves a blank argument between the commas.
    switch (value.Kind()) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
        return EvalNumberToText(value.AsNumber());
    case TCellValueKind::Boolean:
        return value.AsBoolean() ? u"TRUE" : u"FALSE";
    case TCellValueKind::Error:
        return std::u16string(EvalErrorText(static_cast<std::uint8_t>(value.AsError())));
    case TCellValueKind::Empty:
        return {};
    // Other kinds become a quoted literal with inner quotes doubled, so that the parser does not
    // end the literal early: 5" turns into "5""".
    default: {
        std::u16string text = u"\"";
        for (char16_t c : value.ToString()) {
            text += c;
            if (c == u'"') text += c;
        }
        return text + u"\"";
    }
    }
}

// Marks an evaluation on request as a recalculation while it runs: a cell written
// from inside it (mode 3) then waits for the next recalculation instead of
// starting one over the formulas being evaluated.
struct TEvaluating {
    bool& Flag;
    // Restoring the earlier value, not plain false, lets evaluations nest: an inner one that finds
    // the flag raised leaves it raised for the outer one.
    const bool Before;
    explicit TEvaluating(bool& flag) : Flag(flag), Before(flag) { Flag = true; }
    ~TEvaluating() { Flag = Before; }
    TEvaluating(const TEvaluating&) = delete;
    TEvaluating& operator=(const TEvaluating&) = delete;
};

} // namespace

// Takes sheet, row and column counted from 1. A cell without a formula gives an empty value even
// when it holds a constant, and without a recalculation the result already stored in the formula
// is returned.
TCellValue TXlsFile::RecalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col, bool forced) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    CheckSheetIndex(sheet);
    TCellList& cells = FImpl->SheetCells(sheet);
    if (forced || Recalculation().ShouldRecalc()) {
        std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
        // Declared after the guard and therefore destroyed before it, so the flag is put back
        // while the lock is still held.
        TEvaluating evaluating(FImpl->RecalculatingSetting());
        const std::vector<TCellList*> all = AllCells(FImpl->Workbook());
        // Flags are cleared on every sheet and not just for this cell, since its formula may read
        // others whose old results would pass as current.
        ResetCalcState(all);
        // The sheet stays counted from 1 while row and column drop to 0-based: B3 on sheet 2 is
        // passed as (2, 2, 1).
        TXlsFileInside::NewCalculation(*this)->CalculateCell(sheet, row - 1, col - 1);
    }
    const TFormulaRecord* formula = cells.GetCell(row - 1, col - 1).AsFormulaRecord();
    return formula ? TCellValue::FromSingleFormulaValue(formula->GetResult()) : TCellValue();
}

// Clears no flags, unlike RecalcCell, so formulas already marked as calculated keep their results.
// It also works for cells without a formula, because the calculation is asked for the value rather
// than the formula record.
TCellValue TXlsFile::GetCalcCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    FImpl->CheckedCells(sheet, row, col);
    std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
    TEvaluating evaluating(FImpl->RecalculatingSetting());
    const TEvalValue value = TXlsFileInside::NewCalculation(*this)->GetCellValue(sheet, row - 1, col - 1);
    return value.Kind == TEvalKind::Empty ? TCellValue() : ResultToCellValue(value);
}

// The text is read and evaluated as if it stood in A1 of the active sheet, which fixes what its
// relative references mean. Empty text gives an empty value.
TCellValue TXlsFile::EvaluateFormulaText(const std::u16string& text, bool forced) {
    CheckActiveSheet();
    if (text.empty()) return TCellValue();
    std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
    TEvaluating evaluating(FImpl->RecalculatingSetting());
    const std::vector<TCellList*> all = AllCells(FImpl->Workbook());
    // Has to come before the evaluation: formulas still flagged as calculated would otherwise
    // supply their earlier results. When neither condition holds, those results are reused on
    // purpose.
    if (forced || Recalculation().ShouldRecalc()) ResetCalcState(all);
    const std::unique_ptr<TParsedTokenList> tokens = FImpl->ParseFormulaText(text, 0, 0);
    return TXlsFileInside::NewCalculation(*this)->EvaluateTokens(*tokens, FImpl->ActiveSheetIndex(), 0, 0);
}

TCellValue TXlsFile::EvaluateFormulaAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           const std::u16string& text) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    CheckSheetIndex(sheet);
    if (text.empty()) return TCellValue();
    auto parser = TFormulaConvertTextToInternal::Create(FImpl->FormulaWorkbook(), text, true, sheet);
    // The parser and EvaluateTokens must be given the same 0-based cell, or relative references
    // would be resolved from a different place than they were read from. Row 5, column 3 becomes
    // (4, 2) in both.
    parser->SetStartCell(row - 1, col - 1);
    parser->Parse();
    const std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
    std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
    TEvaluating evaluating(FImpl->RecalculatingSetting());
    return TXlsFileInside::NewCalculation(*this)->EvaluateTokens(*tokens, sheet, row - 1, col - 1);
}

// Resolves the text to the areas it refers to instead of a value. The list comes back empty both
// for empty text and when the formula does not evaluate to ranges.
std::vector<TCellAddressRange> TXlsFile::EvaluateFormulaRanges(std::int32_t sheet, const std::u16string& text,
                                                               std::int32_t baseRow, std::int32_t baseCol,
                                                               bool forced) {
    CheckActiveSheet();
    CheckRowAndCol(baseRow, baseCol);
    CheckSheetIndex(sheet);
    std::vector<TCellAddressRange> result;
    if (text.empty()) return result;
    auto parser = TFormulaConvertTextToInternal::Create(FImpl->FormulaWorkbook(), text, true, sheet);
    parser->SetStartCell(baseRow - 1, baseCol - 1);
    parser->Parse();
    const std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
    std::lock_guard<std::recursive_mutex> guard(FImpl->RecalcLock());
    TEvaluating evaluating(FImpl->RecalculatingSetting());
    const std::vector<TCellList*> all = AllCells(FImpl->Workbook());
    if (forced || Recalculation().ShouldRecalc()) ResetCalcState(all);
    const std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(*this);
    std::vector<TEvalRef> refs;
    if (!calculation->EvaluateRanges(*tokens, sheet, baseRow - 1, baseCol - 1, refs)) return result;
    for (const TEvalRef& r : refs) {
        TCellAddressRange range;
        // Back from 0-based to 1-based: rows 0 to 4 and columns 0 to 1 become A1:B5. Each corner
        // gets its own sheet name, since a reference may start and end on different sheets.
        range.TopLeft = TCellAddress::Create(r.Row1 + 1, r.Col1 + 1);
        range.TopLeft.Sheet = calculation->SheetName(r.Sheet1);
        range.BottomRight = TCellAddress::Create(r.Row2 + 1, r.Col2 + 1);
        range.BottomRight.Sheet = calculation->SheetName(r.Sheet2);
        result.push_back(std::move(range));
    }
    return result;
}

// Only parses and prints, evaluating nothing. For example, =B2 lies one row down and one column
// right of A1, so for cell C5 it comes out as =D6.
std::u16string TXlsFile::GetRelativeFormulaText(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                const std::u16string& text) {
    CheckActiveSheet();
    CheckRowAndCol(row, col);
    CheckSheetIndex(sheet);
    if (text.empty()) return {};
    // Parsed as standing in A1, its relative references keep their offsets
    // and land where they point from the cell.
    auto parser = TFormulaConvertTextToInternal::CreateRelative(FImpl->FormulaWorkbook(), text, true, sheet, true);
    parser->SetStartCell(0, 0);
    parser->Parse();
    const std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
    return TFormulaConvertInternalToText::AsString(*tokens, row - 1, col - 1, nullptr, FImpl->FormulaWorkbook(), 0,
                                                   false, false, false, false, GetFormulaReferenceStyle());
}

// Works on the active sheet. The sum starts from zero on each call, while numbers and duplicates
// are only added to, so the caller supplies them empty if it wants just this call's cells. Either
// pointer may be null to skip that output.
void TXlsFile::CollectRangeNumbers(const std::vector<TXlsCellRange>& ranges, std::vector<double>* numbers, double& sum,
                                   std::set<std::pair<std::int32_t, std::int32_t>>* duplicates) {
    sum = 0;
    if (!FImpl->ActiveSheet()) return;
    TCellList& cells = FImpl->SheetCells(FImpl->ActiveSheetIndex());
    // Values met so far (numbers by value, texts ignoring case) and the first cell holding each.
    std::map<std::u16string, std::pair<std::int32_t, std::int32_t>> firstText;
    // Keyed by the exact double, so values that merely display alike through rounding are
    // different.
    std::map<double, std::pair<std::int32_t, std::int32_t>> firstNumber;
    std::set<std::pair<std::int32_t, std::int32_t>> reported;
    for (const TXlsCellRange& range : ranges) {
        if (range.IsNull()) continue;
        // Rows are cut at the sheet's row count, so a range over whole columns walks just the rows
        // in the list.
        const std::int32_t lastRow = std::min(range.Bottom, cells.GetCount());
        for (std::int32_t row = std::max(range.Top, 1); row <= lastRow; ++row)
            for (std::int32_t col = std::max(range.Left, 1); col <= std::min(range.Right, MaxColCount()); ++col) {
                const TCell cell = cells.GetCell(row - 1, col - 1);
                if (cell.IsEmpty()) continue;
                const TFormulaRecord* formula = cell.AsFormulaRecord();
                // Formula cells contribute their stored result; nothing is recalculated here.
                const TCellValue value =
                    formula ? TCellValue::FromSingleFormulaValue(formula->GetResult()) : cell.GetValue(nullptr);
                // Dates count through their number. Booleans, texts and errors stay out of the sum
                // but still take part in the search for duplicates.
                if (value.Kind() == TCellValueKind::Number || value.Kind() == TCellValueKind::DateTime) {
                    if (numbers) numbers->push_back(value.AsNumber());
                    sum += value.AsNumber();
                }
                if (!duplicates || value.Kind() == TCellValueKind::Empty) continue;
                const std::pair<std::int32_t, std::int32_t> here{row, col};
                std::pair<std::int32_t, std::int32_t>* first = nullptr;
                bool met = false;
                if (value.Kind() == TCellValueKind::Number || value.Kind() == TCellValueKind::DateTime) {
                    // When the value is already a key, emplace changes nothing and returns the
                    // existing entry, so the map keeps pointing at the first cell. A date and a
                    // plain number of equal value match.
                    auto [it, added] = firstNumber.emplace(value.AsNumber(), here);
                    first = &it->second;
                    met = !added;
                } else {
                    std::u16string key = value.ToString();
                    // Folds only a to z, by subtracting 32 (a, 97, becomes A, 65). Accented and
                    // other letters still differ by case.
                    std::transform(key.begin(), key.end(), key.begin(), [](char16_t c) {
                        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
                    });
                    // The leading kind character keeps values of different kinds apart when their
                    // text is equal, such as the boolean TRUE and the text "TRUE".
                    key.insert(key.begin(), static_cast<char16_t>(u'0' + static_cast<int>(value.Kind())));
                    auto [it, added] = firstText.emplace(std::move(key), here);
                    first = &it->second;
                    met = !added;
                }
                if (!met) continue;
                duplicates->insert(here);
                // The first holder is known to be a duplicate only once a second turns up, so it
                // is added late and once. With 5 in A1, A2 and A3, A1 is just remembered, A2 adds
                // A2 and A1, and A3 adds itself.
                if (reported.insert(*first).second) duplicates->insert(*first);
            }
    }
}

// With no numbers in the ranges all four outputs are zero, so the count is what tells that case
// from real zeros.
void TXlsFile::GetRangeStatistics(const std::vector<TXlsCellRange>& ranges, std::int64_t& count, double& minimum,
                                  double& maximum, double& sum) {
    count = 0;
    minimum = maximum = sum = 0;
    std::vector<double> numbers;
    CollectRangeNumbers(ranges, &numbers, sum, nullptr);
    for (double x : numbers) {
        // The first number seeds both limits; comparing with the initial 0 would give a wrong
        // minimum for all-positive data. For 4, 9, -2 the minimum goes 4, 4, -2 and the maximum 4,
        // 9, 9.
        if (count == 0 || x < minimum) minimum = x;
        if (count == 0 || x > maximum) maximum = x;
        ++count;
    }
}

TCellValue TXlsFile::EvaluateUserDefinedFunction(const std::u16string& name, const std::vector<TCellValue>& arguments) {
    const TUserDefinedFunctionContainer* container = Recalculation().FindUserDefinedFunction(name);
    // An unknown name and an entry without a function object give the same error value.
    if (!container || !container->Function) return TCellValue::CreateError(29); // #NAME?
    TCellValue result;
    // A false return is not reported as an error; it sends the call on to the formula text built
    // below.
    if (container->Function->Evaluate(arguments, result)) return result;
    // One of the engine's own add-in functions: called as formula text with the values.
    std::u16string text = u"=" + container->Function->InternalName() + u"(";
    // Joins the arguments with commas: for internal name F, the values 2 and a"b give
    // =F(2,"a""b").
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += u',';
        text += ValueAsFormulaText(arguments[i]);
    }
    // Not forced, so flags are cleared only if the entry asks for a recalculation. The lock and
    // the recalculating flag are taken inside EvaluateFormulaText.
    return EvaluateFormulaText(text + u")", false);
}

} // namespace sorvelin::engine
