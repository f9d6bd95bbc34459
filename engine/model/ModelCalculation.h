#pragma once
// The workbook model's formulas evaluated: the evaluator reads the sheets'
// cells through this context (a formula cell it meets is calculated first),
// each formula record calculates through the formula calculation with its own
// flags and cached result, and the recalculation driver reaches every formula
// through it. One object serves one recalculation run; the compiled formulas
// and parsed names it keeps are valid for that run only, as edits change
// token lists in place.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/formats/FormatWorkbook.h"
#include "engine/formulas/eval/EvalContext.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/formulas/eval/FormulaEvaluator.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/DataValidation.h"
#include "engine/model/RecalcDriver.h"

namespace sorvelin::engine {

class TCellList;
class TSheet;
class TExternalSheetData;
class TFormulaRecord;
class TFunctionCache;
class TParsedTokenList;
class TWorkbookGlobals;

// The areas whose hidden rows a filter hides (0-based sheet index): the sheet's AutoFilter while
// the sheet says it hides rows, and each table whose filter has criteria.
std::vector<TXlsCellRange> FilteringAreas(const TSheet& sheet, std::int32_t sheetIndex);

class TModelCalculation : public IEvalContext, public ICalcWorkbook, public IRecalcWorkbook {
public:
    // sheets: the cell lists in sheet order (sheet 1 first); none is owned.
    TModelCalculation(TWorkbookGlobals& globals, std::vector<TCellList*> sheets);
    ~TModelCalculation() override;

    // Unsupported formulas (kind, function or book name) as they are met; the
    // cell is the one SetCurrentCalcCell named last.
    std::function<void(std::int32_t kind, std::u16string_view name)> OnUnsupported;
    std::function<void(std::int32_t sheet, std::int32_t row, std::int32_t col)> OnCurrentCell;
    bool CollectingUnsupported = false;
    const IFormatWorkbook* Formats = nullptr;
    // The calculation of another workbook opened together with this one, for
    // references to it; null when the book is not open. This calculation owns
    // what it returns for the rest of its run.
    std::function<std::unique_ptr<TModelCalculation>(std::u16string_view book)> LinkedBook;
    // Each sheet's filtering areas (sheet 1 first; 0-based, header row included): their hidden rows
    // are the filtered ones.
    std::vector<std::vector<TXlsCellRange>> FilterAreas;

    // Every sheet's formulas.
    void RecalcAll();
    // One formula cell (0-based row and column, 1-based sheet), calculated unless up to date.
    void CalculateCell(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // Formula tokens evaluated at a cell without storing anything.
    TCellValue EvaluateTokens(const TParsedTokenList& tokens, std::int32_t sheet, std::int32_t row, std::int32_t col);
    // The rectangles a formula refers to at a cell; false when its result is no reference.
    bool EvaluateRanges(const TParsedTokenList& tokens, std::int32_t sheet, std::int32_t row, std::int32_t col,
                        std::vector<TEvalRef>& ranges);

    // A sheet of a linked workbook (numbered after this book's own) as "[Book]Sheet".
    std::u16string SheetName(std::int32_t sheet) const;

    // ---- IEvalContext ----
    TEvalValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    void GetSheetExtent(std::int32_t sheet, std::int32_t& rowCount, std::int32_t& colCount) override;
    std::int32_t CurrentSheet() override;
    std::int32_t CurrentRow() override;
    std::int32_t CurrentCol() override;
    bool ResolveExternSheet(std::int32_t externSheet, std::int32_t& firstSheet, std::int32_t& lastSheet) override;
    std::int32_t FindSheet(std::u16string_view name) override;
    std::int32_t SheetCount() override;
    const TParsedTokenList* GetNameFormula(std::int32_t nameIndex) override;
    IEvalContext* ExternalNameContext(std::int32_t externSheet, std::int32_t nameIndex, std::int32_t& linkedNameIndex,
                                      std::int32_t& sheetBase) override;
    bool CachedExternalName(std::int32_t externSheet, std::int32_t nameIndex, TEvalRef& cells) override;
    IFormulaWorkbook* FormulaWorkbook() override;
    // Formats, or else the workbook's date system (TEXT shows zeros whatever the sheet hides).
    const IFormatWorkbook* FormatWorkbook() override;
    bool Dates1904() override;
    bool MacCalculation() override;
    bool CellHasSubtotal(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    bool RowHidden(std::int32_t sheet, std::int32_t row) override;
    bool CellFiltered(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    const TParsedTokenList* GetCellFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    void AddUnsupported(std::int32_t kind, std::u16string_view name) override;

    // ---- ICalcWorkbook ----
    bool GetCalcIterate() override;
    bool GetPrecisionAsDisplayed() override;
    bool GetCollectingUnsupportedFormulas() override { return CollectingUnsupported; }
    void AddUnsupportedFormula(std::int32_t kind, std::u16string_view functionName) override;

    // ---- IRecalcWorkbook ----
    bool GetIterativeCalc() override { return GetCalcIterate(); }
    std::int32_t GetCalcIterationCount() override;
    double GetCalcMaxChange() override;
    void SetCurrentCalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    void RecalcFormula(TCellList& cells, TFormulaRecord& formula, std::int32_t row, std::int32_t col, TCalcState& state,
                       std::int32_t sheet) override;

private:
    class TFormulaCell;
    using TPosition = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

    // The data table being evaluated: its input cells with their values for one table cell.
    struct TWhatIfContext {
        std::array<std::int32_t, 3> Key{};
        std::int32_t Sheet = 0;
        std::int32_t Row1 = -1, Col1 = -1, Row2 = -1, Col2 = -1;
        TEvalValue Value1, Value2;
    };

    // Sheets of linked workbooks are numbered after this workbook's own: a
    // book's sheet s is Base + s.
    struct TLinkedSheets {
        std::u16string Book;
        std::unique_ptr<TModelCalculation> Calculation;
        std::int32_t Base = 0;
    };
    // Sheets of external books that are not open, read from the values the file stores for
    // them: number CachedSheetBase + book * 0x10000 + the sheet's index in the book.
    static constexpr std::int32_t CachedSheetBase = 0x01000000;
    const TExternalSheetData* CachedSheet(std::int32_t sheet) const;
    TCellList* Sheet(std::int32_t sheet) const;
    // The linked book holding a sheet number past this workbook's own, with the sheet in it.
    TModelCalculation* LinkedSheet(std::int32_t sheet, std::int32_t& inBook);
    TLinkedSheets* Linked(const std::u16string& book);
    void CalculateTablePart(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row,
                            std::int32_t col, std::int32_t anchorRow, std::int32_t anchorCol);
    const TCompiledFormula& Compiled(const TParsedTokenList& tokens);
    void Calculate(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
                   TCalcState& state);
    // One formula evaluated in place: the cells it needs are calculated within it, down to a bounded
    // nesting under the driver. A cell past that is noted for the driver and read as not there yet;
    // the formulas that read it are calculated again once it is there.
    void CalculateNested(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row,
                         std::int32_t col, TCalcState& state);
    // A formula and what it needs calculated with an explicit stack, so that a chain of any length
    // (each cell needing the next) takes bounded thread stack. Each pass calculates one formula; when
    // it met cells too deep to follow, they are calculated next, and then the formulas that read them.
    void Drive(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
               TCalcState& state);
    // The driver's cells a formula names that are formulas still to calculate (not this one, none in
    // calculation, none whose needs are being calculated already), in the order it names them: they
    // are calculated before it, so that it is evaluated once. What it names directly, through the
    // names it uses (and the names they use) and through table references is found; other books are
    // met when it is evaluated, and so are cells only evaluating finds (INDIRECT, OFFSET), each then
    // driven in turn.
    void GatherNeeds(TFormulaRecord& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
                     const std::unordered_set<const TFormulaRecord*>& gathered, std::vector<TPosition>& needs);
    // Whether a formula read now is to be noted for the driver instead of calculated within the
    // formula reading it: past the nesting bound, or once a pass has noted one.
    bool NotedForDriver() const;
    // A cell read as not there yet in the driver's pass.
    TEvalValue NotThereYet();
    TEvalValue FromCellValue(const TCellValue& value);
    // Within a data table: whether the formula's result was found not to depend on the table's input
    // cells, so that every table cell reads its own result.
    bool IndependentOfInputs(const TFormulaRecord& formula) const;

    TWorkbookGlobals& FGlobals;
    std::vector<TCellList*> FSheets;
    std::unordered_map<const TParsedTokenList*, std::unique_ptr<TCompiledFormula>> FPrograms;
    std::unordered_map<std::int32_t, std::unique_ptr<TParsedTokenList>> FNames;
    std::unique_ptr<TFunctionCache> FOwnCache;
    std::vector<TPosition> FCurrent;
    // FCurrent's size where the running driver began; NoDriver when none runs.
    static constexpr std::size_t NoDriver = static_cast<std::size_t>(-1);
    std::size_t FDriverBase = NoDriver;
    std::vector<TCalcState*> FStates;
    std::deque<std::u16string> FTexts;
    std::vector<TWhatIfContext> FWhatIf;
    std::int32_t FWhatIfCount = 0;
    // The running driver's pass: the cells noted for it, the formulas calculated from a cell not there
    // yet (innermost first), and how many reads met a cell not there yet.
    std::vector<TPosition>* FNoted = nullptr;
    std::vector<TPosition>* FDeferred = nullptr;
    bool FNoting = false;
    std::uint64_t FNotThere = 0;
    // Reads within a data table of what depends on its input cells: the input cells themselves, and
    // formulas whose results depend on them. A formula calculated within a table without any such
    // read has the result it has outside, for every table cell: it goes to the independent formulas
    // of the table's inputs (sheet, row and column of each) and is not calculated per table cell again.
    std::uint64_t FInputReads = 0;
    std::map<std::array<std::int32_t, 5>, std::unordered_set<const TFormulaRecord*>> FIndependent;
    // A whole recalculation of a book with data tables: the tables' input cells, and the formulas
    // whose results outside the tables were found to depend on them (they read an input cell, a table
    // or array cell, such a formula, or met what cannot be evaluated). Every other formula calculated
    // outside has the same result within each table cell, and is not calculated there again.
    std::set<TPosition> FInputCells;
    std::unordered_set<const TFormulaRecord*> FReadsInputs;
    std::uint64_t FOutsideInputReads = 0;
    bool FInputsTracked = false;
    // A whole recalculation: every formula is calculated, so the driver calculates what a formula
    // names before the formula itself. Cells looked at for it in areas (with their rows), at most
    // GatherBudget in a run; each area once.
    bool FGatherNeeds = false;
    std::uint64_t FGatherBudget = 0;
    std::set<std::array<std::int32_t, 5>> FGatheredAreas;
    std::vector<TLinkedSheets> FLinked;
    std::vector<std::u16string> FMissingBooks;
    class TDateSystem;
    std::unique_ptr<TDateSystem> FDateSystem;
};

// Data-validation rules checked against the model's cells (sheets 1-based,
// rows and columns 0-based), formulas evaluated as if they stood in the cell.
class TModelValidationEvaluator : public IDataValidationEvaluator {
public:
    explicit TModelValidationEvaluator(TModelCalculation& calculation) : FCalculation(calculation) {}
    TSingleFormulaValue GetCellNumber(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) override;
    TSingleFormulaValue Evaluate(const TParsedTokenList& formula, std::int32_t sheet, std::int32_t row,
                                 std::int32_t col) override;
    bool FormulaRanges(const TParsedTokenList& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
                       std::vector<TXls3DRange>& ranges) override;
    // Numbers and booleans by value, texts ignoring case; different kinds never equal.
    bool ValuesEqual(const TCellValue& a, const TCellValue& b) override;
    std::u16string GetSheetName(std::int32_t sheet) override;

private:
    TModelCalculation& FCalculation;
};

} // namespace sorvelin::engine
