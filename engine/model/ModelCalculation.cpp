#include "engine/model/ModelCalculation.h"

#include <algorithm>

#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/eval/TableReferenceCells.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/StringComparers.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/References.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/TableHooks.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

// A formula record as the formula calculation sees it.
class TModelCalculation::TFormulaCell : public ICalcFormulaCell {
public:
    TFormulaCell(TModelCalculation& owner, TCellList& cells, TFormulaRecord& formula, std::int32_t row,
                 std::int32_t col)
        : FOwner(owner), FCells(cells), FFormula(formula), FRow(row), FCol(col) {}

    bool IsUpToDate() override {
        const TWhatIfData* whatIf = FFormula.GetWhatIf();
        return whatIf ? whatIf->Calculated : FFormula.Calculated;
    }
    void SetUpToDate(bool value) override {
        if (TWhatIfData* whatIf = FFormula.GetWhatIf())
            whatIf->Calculated = value;
        else
            FFormula.Calculated = value;
    }
    bool IsBeingCalculated() override {
        const TWhatIfData* whatIf = FFormula.GetWhatIf();
        return whatIf ? whatIf->Calculating : FFormula.InCalculation;
    }
    void SetBeingCalculated(bool value) override {
        if (TWhatIfData* whatIf = FFormula.GetWhatIf())
            whatIf->Calculating = value;
        else
            FFormula.InCalculation = value;
    }
    const TCompiledFormula& Program() override { return FOwner.Compiled(*FFormula.TokensForEvaluation(FRow, FCol)); }
    bool GetArrayAnchor(std::int32_t& anchorRow, std::int32_t& anchorCol, const TCompiledFormula*& program) override {
        if (!FFormula.TryGetAnchor(anchorRow, anchorCol)) return false;
        const TFormulaRecord* anchor = FCells.GetCell(anchorRow, anchorCol).AsFormulaRecord();
        TArrayRecord* array = anchor ? anchor->GetArrayRecord() : nullptr;
        if (!array || !array->GetTokens()) return false;
        program = &FOwner.Compiled(*array->GetTokens());
        FArray = array;
        return true;
    }
    TArrayBlockResult* ArrayBlock() override {
        // Inside a data table each table cell sees its own inputs: nothing is shared.
        if (!FArray || !FOwner.FWhatIf.empty()) return nullptr;
        // The block is evaluated now: a save writes the record as calculated, without the bytes it was read with.
        FArray->Calculated = true;
        if (!FArray->BlockResult) {
            FArray->BlockResult = std::make_unique<TArrayBlockResult>();
            FArray->BlockResult->BlockRows = FArray->RowCount();
            FArray->BlockResult->BlockCols = FArray->ColCount();
        }
        return FArray->BlockResult.get();
    }
    std::u16string GetNumberFormat() override {
        return FOwner.FGlobals.GetCellFormat(FCells.GetCellXF(FRow, FCol, -1)).Format;
    }
    void StoreResult(const TCellValue& value) override {
        if (TWhatIfData* whatIf = FFormula.GetWhatIf())
            whatIf->Result = value;
        else
            FFormula.SetResult(value.ToSingleFormulaValue());
    }
    std::unique_ptr<TWhatIfData> CloneWhatIfData() override {
        const TWhatIfData* whatIf = FFormula.GetWhatIf();
        return whatIf ? std::make_unique<TWhatIfData>(*whatIf) : nullptr;
    }
    void ReplaceWhatIfData(std::unique_ptr<TWhatIfData> data) override {
        if (data) FFormula.WhatIfSlot() = std::move(data);
    }
    // The array block's result, when this cell evaluated it, is calculated again with the cell.
    void ForgetBlock() {
        if (FArray && FArray->BlockResult) FArray->BlockResult->Calculated = false;
    }

private:
    TModelCalculation& FOwner;
    TCellList& FCells;
    TFormulaRecord& FFormula;
    std::int32_t FRow, FCol;
    TArrayRecord* FArray = nullptr;
};

// What TEXT needs of the workbook when no formatting workbook was given: its date system.
class TModelCalculation::TDateSystem : public IFormatWorkbook {
public:
    explicit TDateSystem(const TWorkbookGlobals& globals) : FGlobals(globals) {}
    bool GetHideZeroValues() const override { return false; }
    bool GetDates1904() const override { return FGlobals.GetDates1904(); }
    TUIColor GetColorPalette(std::int32_t) const override { return TUIColor(); }

private:
    const TWorkbookGlobals& FGlobals;
};

const IFormatWorkbook* TModelCalculation::FormatWorkbook() {
    if (Formats) return Formats;
    if (!FDateSystem) FDateSystem = std::make_unique<TDateSystem>(FGlobals);
    return FDateSystem.get();
}

TModelCalculation::TModelCalculation(TWorkbookGlobals& globals, std::vector<TCellList*> sheets)
    : FGlobals(globals), FSheets(std::move(sheets)) {}

TModelCalculation::~TModelCalculation() = default;

TCellList* TModelCalculation::Sheet(std::int32_t sheet) const {
    return sheet >= 1 && sheet <= static_cast<std::int32_t>(FSheets.size())
               ? FSheets[static_cast<std::size_t>(sheet - 1)]
               : nullptr;
}

const TExternalSheetData* TModelCalculation::CachedSheet(std::int32_t sheet) const {
    if (sheet < CachedSheetBase) return nullptr;
    const std::int32_t book = (sheet - CachedSheetBase) >> 16, index = (sheet - CachedSheetBase) & 0xFFFF;
    const TSupBookRecordList& books = FGlobals.References().SupBooks();
    if (book >= books.GetCount()) return nullptr;
    const TSheetDataSet* caches = books.GetItem(book)->SheetDataSet();
    return caches ? caches->SheetAt(index) : nullptr;
}

TModelCalculation* TModelCalculation::LinkedSheet(std::int32_t sheet, std::int32_t& inBook) {
    for (TLinkedSheets& linked : FLinked)
        if (sheet > linked.Base && sheet <= linked.Base + linked.Calculation->SheetCount()) {
            inBook = sheet - linked.Base;
            return linked.Calculation.get();
        }
    return nullptr;
}

TModelCalculation::TLinkedSheets* TModelCalculation::Linked(const std::u16string& book) {
    for (TLinkedSheets& linked : FLinked)
        if (linked.Book == book) return &linked;
    if (!LinkedBook || book.empty() ||
        std::find(FMissingBooks.begin(), FMissingBooks.end(), book) != FMissingBooks.end())
        return nullptr;
    std::unique_ptr<TModelCalculation> calculation = LinkedBook(book);
    if (!calculation) {
        FMissingBooks.push_back(book);
        return nullptr;
    }
    std::int32_t base = SheetCount();
    if (!FLinked.empty()) base = FLinked.back().Base + FLinked.back().Calculation->SheetCount();
    FLinked.push_back({book, std::move(calculation), base});
    return &FLinked.back();
}

const TCompiledFormula& TModelCalculation::Compiled(const TParsedTokenList& tokens) {
    std::unique_ptr<TCompiledFormula>& program = FPrograms[&tokens];
    if (!program) program = std::make_unique<TCompiledFormula>(tokens);
    return *program;
}

namespace {

// Cells (and rows) of areas a recalculation looks at to find what formulas need: past it, formulas
// reading areas find what they need as they are evaluated.
constexpr std::uint64_t GatherBudget = std::uint64_t{1} << 24;

} // namespace

void TModelCalculation::RecalcAll() {
    // Iterating calculation depends on the order formulas are met in: it keeps the reading order.
    struct TGathering {
        bool& On;
        ~TGathering() { On = false; }
    } gathering{FGatherNeeds};
    FGatherNeeds = !GetCalcIterate();
    FGatherBudget = GatherBudget;
    FGatheredAreas.clear();
    FInputCells.clear();
    FReadsInputs.clear();
    for (std::size_t s = 0; s < FSheets.size() && FGatherNeeds; ++s)
        for (const TFormulaRecord* f = FSheets[s]->GetFormulaCache().First(); f; f = f->Next)
            if (const TTableRecord* table = f->GetTableRecord()) {
                const auto sheet = static_cast<std::int32_t>(s + 1);
                FInputCells.emplace(sheet, table->GetFirstInputRow(), table->GetFirstInputCol());
                if (table->IsTwoInput())
                    FInputCells.emplace(sheet, table->GetSecondInputRow(), table->GetSecondInputCol());
            }
    struct TTracking {
        bool& On;
        ~TTracking() { On = false; }
    } tracking{FInputsTracked};
    FInputsTracked = !FInputCells.empty();
    RecalcSheets(FSheets, *this);
}

namespace {

// How many formulas deep one formula's evaluation calculates the cells it needs before handing them
// to the driver: bounds the thread stack a calculation takes.
constexpr std::size_t MaxCalcNesting = 48;

} // namespace

void TModelCalculation::GatherNeeds(TFormulaRecord& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
                                    const std::unordered_set<const TFormulaRecord*>& gathered,
                                    std::vector<TPosition>& needs) {
    std::int32_t anchorRow = 0, anchorCol = 0;
    if (formula.TryGetAnchor(anchorRow, anchorCol) || formula.TryGetTableAnchor(anchorRow, anchorCol)) return;
    const TParsedTokenList* tokens = formula.TokensForEvaluation(row, col);
    if (!tokens) return;
    // Names and table references are read as at the formula's cell.
    FCurrent.emplace_back(sheet, row, col);
    struct TAtFormula {
        std::vector<TPosition>& Current;
        ~TAtFormula() { Current.pop_back(); }
    } atFormula{FCurrent};
    auto need = [&](const TCell& cell, std::int32_t s, std::int32_t r) {
        TFormulaRecord* f = cell.AsFormulaRecord();
        if (!f || f == &formula || gathered.count(f)) return;
        if (FWhatIf.empty()) {
            if (!f->Calculated && !f->InCalculation && !f->Deferred) needs.emplace_back(s, r, cell.GetCol());
            return;
        }
        // Within a data table: what the formula reads for the table cell being calculated. Input
        // cells read the table's values, array and table cells read as empty, and formulas found
        // not to depend on the inputs their own result.
        const TWhatIfContext& w = FWhatIf.back();
        const std::int32_t c = cell.GetCol();
        if (s == w.Sheet && ((r == w.Row1 && c == w.Col1) || (r == w.Row2 && c == w.Col2))) return;
        std::int32_t anchorR = 0, anchorC = 0;
        if (f->TryGetAnchor(anchorR, anchorC) || f->TryGetTableAnchor(anchorR, anchorC)) return;
        if (f->Calculated && IndependentOfInputs(*f)) return;
        SetWhatIfKey(f->WhatIfSlot(), w.Key[0], w.Key[1], w.Key[2]);
        const TWhatIfData* result = f->GetWhatIf();
        if (!result->Calculated && !result->Calculating && !result->Deferred) needs.emplace_back(s, r, c);
    };
    // The formula cells of an area; false once the budget is spent.
    auto area = [&](const TEvalRef& at) {
        for (std::int32_t s = at.Sheet1; s <= at.Sheet2; ++s) {
            TCellList* cells = Sheet(s);
            if (!cells) continue;
            if (at.Row1 == at.Row2 && at.Col1 == at.Col2) {
                need(cells->GetCell(at.Row1, at.Col1), s, at.Row1);
                continue;
            }
            if (!FGatheredAreas.insert({s, at.Row1, at.Col1, at.Row2, at.Col2}).second) continue;
            const std::int32_t lastRow = std::min(at.Row2, cells->GetCount() - 1);
            for (std::int32_t r = at.Row1; r <= lastRow; ++r) {
                if (FGatherBudget == 0) return false;
                --FGatherBudget;
                const TCellAndRowRecordList* cellsOfRow = cells->GetRowList(r);
                std::int32_t i = 0;
                if (!cellsOfRow) continue;
                cellsOfRow->Find(at.Col1, i);
                for (; i < cellsOfRow->Count() && FGatherBudget > 0; ++i, --FGatherBudget) {
                    const TCell& cell = cellsOfRow->GetCell(i);
                    if (cell.GetCol() > at.Col2) break;
                    need(cell, s, r);
                }
            }
        }
        return true;
    };
    const TReferences& references = FGlobals.References();
    // Only this book's sheets and names: reaching another book may open its calculation.
    auto local = [&](std::int32_t externSheet) {
        return externSheet < 0 ||
               (externSheet < references.GetExternRefCount() && references.IsLocalSheetRef(externSheet));
    };
    // The formula's own tokens, then those of the names it uses, of the names they use, and so on;
    // each name once.
    std::vector<const TParsedTokenList*> lists{tokens};
    std::unordered_set<std::int32_t> names;
    for (std::size_t k = 0; k < lists.size(); ++k) {
        for (const TCompiledRef& ref : Compiled(*lists[k]).Refs()) {
            if (ref.IsError || !local(ref.ExternSheet)) continue;
            TEvalRef at = PlaceRef(ref, row, col);
            at.Sheet1 = at.Sheet2 = sheet;
            if (ref.ExternSheet >= 0 && !ResolveExternSheet(ref.ExternSheet, at.Sheet1, at.Sheet2)) continue;
            if (!area(at)) return;
        }
        const TParsedTokenList& list = *lists[k];
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            TBaseParsedToken* token = list.GetToken(i);
            if (const TStructRefToken* table = AsStructRefToken(token)) {
                const TStructRefArgs& args = table->Args();
                const TCompiledStructRef ref{table->TableName(),   table->GetExternSheet(), args.Flags,
                                             args.FirstColumnName, args.LastColumnName,     args.FirstColumn,
                                             args.LastColumn};
                const TEvalValue cells = TableReferenceCells(*this, ref);
                if (cells.Kind == TEvalKind::Ref && !area(cells.Ref)) return;
            } else if (const TNameToken* name = AsNameToken(token)) {
                if (!local(name->GetExternSheet()) || !names.insert(name->NameIndex()).second) continue;
                const TParsedTokenList* formulaOfName = GetNameFormula(name->NameIndex());
                if (!formulaOfName) continue;
                // The tokens of names looked through count against the budget too.
                const auto cost = static_cast<std::uint64_t>(formulaOfName->Count()) + 1;
                if (FGatherBudget < cost) return;
                FGatherBudget -= cost;
                lists.push_back(formulaOfName);
            }
        }
    }
}

bool TModelCalculation::NotedForDriver() const {
    return FDriverBase != NoDriver && (FNoting || FCurrent.size() - FDriverBase >= MaxCalcNesting);
}

TEvalValue TModelCalculation::NotThereYet() {
    // Once one cell is not there, the pass follows no further formula: what it reads after that is
    // noted too, so that a formula needing many deep chains waits for all of them at once.
    FNoting = true;
    ++FNotThere;
    return TEvalValue();
}

bool TModelCalculation::IndependentOfInputs(const TFormulaRecord& formula) const {
    if (FWhatIf.empty()) return false;
    if (FInputsTracked && formula.Calculated && !FReadsInputs.count(&formula)) return true;
    if (FIndependent.empty()) return false;
    const TWhatIfContext& w = FWhatIf.back();
    const auto found = FIndependent.find({w.Sheet, w.Row1, w.Col1, w.Row2, w.Col2});
    return found != FIndependent.end() && found->second.count(&formula) > 0;
}

void TModelCalculation::Calculate(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row,
                                  std::int32_t col, TCalcState& state) {
    // Inside a data table the driver works on the what-if results of the table cell being calculated.
    const TWhatIfData* whatIf = FWhatIf.empty() ? nullptr : formula.GetWhatIf();
    const bool calculated = whatIf ? whatIf->Calculated : formula.Calculated;
    // In a whole recalculation a formula read within another one (through INDIRECT, OFFSET or an
    // area too large to look through) is driven too: what it names is calculated before it, on the
    // driver's stack, so that neither it nor the formula reading it waits for a chain and is
    // evaluated again. Past the nesting the reading formula waits instead.
    const bool inCalculation = whatIf ? whatIf->Calculating : formula.InCalculation;
    const bool readWithin = FDriverBase != NoDriver && FGatherNeeds && !inCalculation && !NotedForDriver();
    if (!calculated && (FDriverBase == NoDriver || readWithin))
        Drive(cells, formula, sheet, row, col, state);
    else
        CalculateNested(cells, formula, sheet, row, col, state);
}

void TModelCalculation::Drive(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row,
                              std::int32_t col, TCalcState& state) {
    struct TEntry {
        TPosition Position;
        // Calculated from a cell not there yet: in calculation until it is calculated again, so that
        // meeting it meanwhile is a circular reference.
        bool Waiting = false;
        // What the formula names is on the stack above it, to be calculated first.
        bool Gathered = false;
    };
    std::vector<TEntry> pending{{{sheet, row, col}, false}};
    // In a whole recalculation each formula's needs are calculated before it (the formulas whose needs
    // are on the stack are not gathered again: a circle ends there, and is met when evaluated), within
    // a data table as the table cell being calculated reads them.
    const bool gather = FGatherNeeds;
    std::unordered_set<const TFormulaRecord*> gathered;
    std::vector<TPosition> needs;
    // Within a data table, each formula's state is that of its result for the table cell being calculated.
    auto whatIfOf = [this](TFormulaRecord& f) -> TWhatIfData* {
        if (FWhatIf.empty()) return nullptr;
        const std::array<std::int32_t, 3>& key = FWhatIf.back().Key;
        SetWhatIfKey(f.WhatIfSlot(), key[0], key[1], key[2]);
        return f.GetWhatIf();
    };
    auto done = [&](TFormulaRecord& f) {
        if (!FWhatIf.empty() && f.Calculated && IndependentOfInputs(f)) return true;
        const TWhatIfData* w = whatIfOf(f);
        return w ? w->Calculated : f.Calculated;
    };
    auto release = [&](TFormulaRecord& f) {
        if (TWhatIfData* w = whatIfOf(f))
            w->Calculating = false;
        else
            f.InCalculation = false;
    };
    auto formulaAt = [&](const TPosition& position, bool first, TCellList*& list) -> TFormulaRecord* {
        if (first) {
            list = &cells;
            return &formula;
        }
        const auto [s, r, c] = position;
        list = Sheet(s);
        return list ? list->GetCell(r, c).AsFormulaRecord() : nullptr;
    };
    // A deferred formula waits, uncalculated and in calculation, to be calculated again.
    auto wait = [&](TFormulaRecord& f) {
        if (TWhatIfData* w = whatIfOf(f)) {
            w->Deferred = w->Calculated = false;
            w->Calculating = true;
        } else {
            f.Deferred = f.Calculated = false;
            f.InCalculation = true;
        }
    };
    std::vector<TPosition> noted, deferred;
    // A driver started within another formula's calculation (a data table's cell) is a run of its own.
    struct TOuterPass {
        TModelCalculation& Owner;
        std::size_t DriverBase;
        std::vector<TPosition>* Noted;
        std::vector<TPosition>* Deferred;
        bool Noting;
        std::uint64_t NotThere;
        ~TOuterPass() {
            Owner.FDriverBase = DriverBase;
            Owner.FNoted = Noted;
            Owner.FDeferred = Deferred;
            Owner.FNoting = Noting;
            // Every cell this run met was calculated within it.
            Owner.FNotThere = NotThere;
        }
    } outer{*this, FDriverBase, FNoted, FDeferred, FNoting, FNotThere};
    FNoted = &noted;
    FDeferred = &deferred;
    // A driver for a formula read within another keeps counting the nesting from the outer one's
    // start: the thread stack stays bounded however the drivers nest.
    if (FDriverBase == NoDriver) FDriverBase = FCurrent.size();
    // The formula of the pass: the last of the deferred ones when it met a cell not there yet.
    TFormulaRecord* current = nullptr;
    auto deferredAt = [&](std::size_t i) -> TFormulaRecord* {
        TCellList* at = nullptr;
        return i + 1 == deferred.size() ? current : formulaAt(deferred[i], false, at);
    };
    try {
        while (!pending.empty()) {
            TCellList* list = nullptr;
            current = formulaAt(pending.back().Position, pending.size() == 1, list);
            if (!current || done(*current)) {
                pending.pop_back();
                continue;
            }
            if (pending.back().Waiting) release(*current);
            const auto [s, r, c] = pending.back().Position;
            if (gather && !pending.back().Waiting && !pending.back().Gathered) {
                pending.back().Gathered = true;
                gathered.insert(current);
                needs.clear();
                GatherNeeds(*current, s, r, c, gathered, needs);
                if (!needs.empty()) {
                    // The first it names is calculated first.
                    for (std::size_t i = needs.size(); i-- > 0;)
                        pending.push_back({needs[i], false});
                    continue;
                }
            }
            FNoting = false;
            CalculateNested(*list, *current, s, r, c, state);
            if (deferred.empty() && noted.empty()) {
                pending.pop_back();
                continue;
            }
            // The formula and those it was calculating when it met a cell not there yet (innermost
            // first, itself last) wait for the cells noted; then each is calculated again, inner first.
            if (!deferred.empty()) {
                pending.back().Waiting = true;
                for (std::size_t i = deferred.size() - 1; i-- > 0;)
                    pending.push_back({deferred[i], true});
                for (std::size_t i = 0; i < deferred.size(); ++i)
                    if (TFormulaRecord* w = deferredAt(i)) wait(*w);
            }
            for (std::size_t i = noted.size(); i-- > 0;)
                pending.push_back({noted[i], false});
            noted.clear();
            deferred.clear();
        }
    } catch (...) {
        // Cut short by an error: what waited is no longer in calculation, and nothing stays deferred.
        for (std::size_t i = 0; i < deferred.size(); ++i)
            if (TFormulaRecord* w = deferredAt(i)) {
                wait(*w);
                release(*w);
            }
        for (std::size_t i = 0; i < pending.size(); ++i) {
            TCellList* at = nullptr;
            if (TFormulaRecord* w = pending[i].Waiting ? formulaAt(pending[i].Position, i == 0, at) : nullptr)
                release(*w);
        }
        throw;
    }
}

void TModelCalculation::CalculateNested(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet, std::int32_t row,
                                        std::int32_t col, TCalcState& state) {
    // A formula still held as stored bytes has nothing to evaluate: its cached result stands.
    if (!formula.TokensForEvaluation(row, col)) {
        formula.Calculated = true;
        return;
    }
    // Inside a data table's evaluation the formula works on its own what-if
    // result; outside, any left from an earlier table goes.
    if (FWhatIf.empty())
        formula.DropWhatIf();
    else
        SetWhatIfKey(formula.WhatIfSlot(), FWhatIf.back().Key[0], FWhatIf.back().Key[1], FWhatIf.back().Key[2]);
    std::int32_t anchorRow = 0, anchorCol = 0;
    if (formula.TryGetTableAnchor(anchorRow, anchorCol)) {
        CalculateTablePart(cells, formula, sheet, row, col, anchorRow, anchorCol);
        return;
    }
    const TWhatIfData* before = formula.GetWhatIf();
    // Evaluated now (not up to date, not met again within its own calculation).
    const bool evaluates =
        before ? !before->Calculated && !before->Calculating : !formula.Calculated && !formula.InCalculation;
    const std::uint64_t notThere = FNotThere, inputReads = FInputReads, outsideReads = FOutsideInputReads;
    TFormulaCell cell(*this, cells, formula, row, col);
    FCurrent.emplace_back(sheet, row, col);
    FStates.push_back(&state);
    try {
        CalculateFormula(cell, *this, *this, state);
    } catch (...) {
        FStates.pop_back();
        FCurrent.pop_back();
        throw;
    }
    FStates.pop_back();
    FCurrent.pop_back();
    if (!evaluates) return;
    // The calculation replaces the what-if result it worked on.
    TWhatIfData* whatIf = formula.GetWhatIf();
    if (FNotThere != notThere && FDeferred) {
        // Calculated from a cell not there yet: read as not there until the driver calculates it again.
        cell.ForgetBlock();
        if (whatIf)
            whatIf->Deferred = true;
        else
            formula.Deferred = true;
        FDeferred->emplace_back(sheet, row, col);
        return;
    }
    if (!whatIf && FInputsTracked && FOutsideInputReads != outsideReads) FReadsInputs.insert(&formula);
    if (whatIf && whatIf->Calculated && FInputReads == inputReads && !formula.InCalculation && !state.Aborted &&
        !GetCalcIterate()) {
        // Nothing the table's inputs change was read: the result is the formula's own, outside the table
        // and in every table cell.
        if (!formula.Calculated) {
            formula.SetResult(whatIf->Result.ToSingleFormulaValue());
            formula.Calculated = true;
            // Found for this table's inputs alone: another table's may be among what it read.
            if (FInputsTracked) FReadsInputs.insert(&formula);
        }
        const TWhatIfContext& w = FWhatIf.back();
        FIndependent[{w.Sheet, w.Row1, w.Col1, w.Row2, w.Col2}].insert(&formula);
    }
}

// A cell of a what-if data table: the table's formula evaluated with its input
// cells given the values at the head of the cell's row and column.
void TModelCalculation::CalculateTablePart(TCellList& cells, TFormulaRecord& formula, std::int32_t sheet,
                                           std::int32_t row, std::int32_t col, std::int32_t anchorRow,
                                           std::int32_t anchorCol) {
    if (formula.Calculated) return;
    const TFormulaRecord* anchor = cells.GetCell(anchorRow, anchorCol).AsFormulaRecord();
    const TTableRecord* table = anchor ? anchor->GetTableRecord() : nullptr;
    if (formula.InCalculation) {
        formula.SetResult(TSingleFormulaValue::CreateError(TEvalError::Ref));
        AddUnsupportedFormula(3, u"");
        formula.Calculated = true;
        return;
    }
    // A table without its record, or one whose inputs were deleted, keeps the values it has.
    if (!table || table->FirstInputDeleted() || (table->IsTwoInput() && table->SecondInputDeleted())) {
        formula.Calculated = true;
        return;
    }
    const TXlsCellRange range = table->GetRange();
    if (range.Top < 1 || range.Left < 1) {
        formula.Calculated = true;
        return;
    }
    formula.InCalculation = true;
    // The input values and what the table's formula needs are calculated by a driver of their own:
    // the table cell is calculated whole, whatever formula reads it.
    const std::size_t driverBase = FDriverBase;
    FDriverBase = NoDriver;
    TCellValue result;
    bool inContext = false;
    try {
        TWhatIfContext context;
        context.Sheet = sheet;
        std::int32_t formulaRow = 0, formulaCol = 0;
        context.Row1 = table->GetFirstInputRow();
        context.Col1 = table->GetFirstInputCol();
        if (table->IsTwoInput()) {
            formulaRow = range.Top - 1;
            formulaCol = range.Left - 1;
            context.Value1 = GetCellValue(sheet, range.Top - 1, col);
            context.Row2 = table->GetSecondInputRow();
            context.Col2 = table->GetSecondInputCol();
            context.Value2 = GetCellValue(sheet, row, range.Left - 1);
        } else if (table->IsRowInput()) {
            formulaRow = row;
            formulaCol = range.Left - 1;
            context.Value1 = GetCellValue(sheet, range.Top - 1, col);
        } else {
            formulaRow = range.Top - 1;
            formulaCol = col;
            context.Value1 = GetCellValue(sheet, row, range.Left - 1);
        }
        // Every table cell is its own context: results within it are shared, never across cells, but
        // for those of formulas found not to depend on the input cells.
        context.Key = {1, ++FWhatIfCount, sheet};
        FWhatIf.push_back(context);
        inContext = true;
        result = ResultToCellValue(GetCellValue(sheet, formulaRow, formulaCol));
    } catch (...) {
        FDriverBase = driverBase;
        if (inContext) FWhatIf.pop_back();
        formula.InCalculation = false;
        throw;
    }
    FDriverBase = driverBase;
    FWhatIf.pop_back();
    formula.SetResult(result.ToSingleFormulaValue());
    formula.InCalculation = false;
    formula.Calculated = true;
}

void TModelCalculation::RecalcFormula(TCellList& cells, TFormulaRecord& formula, std::int32_t row, std::int32_t col,
                                      TCalcState& state, std::int32_t sheet) {
    Calculate(cells, formula, sheet, row, col, state);
}

void TModelCalculation::CalculateCell(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellList* cells = Sheet(sheet);
    TFormulaRecord* formula = cells ? cells->GetCell(row, col).AsFormulaRecord() : nullptr;
    if (!formula) return;
    TCalcState state;
    Calculate(*cells, *formula, sheet, row, col, state);
}

TCellValue TModelCalculation::EvaluateTokens(const TParsedTokenList& tokens, std::int32_t sheet, std::int32_t row,
                                             std::int32_t col) {
    TCalcState state;
    const TCompiledFormula program(tokens);
    // Not a formula of the driver's: what it needs gets a driver of its own.
    const std::size_t driverBase = FDriverBase;
    FDriverBase = NoDriver;
    FCurrent.emplace_back(sheet, row, col);
    FStates.push_back(&state);
    TCellValue result;
    try {
        TFormulaEvaluator& ev = state.AcquireEvaluator();
        result = ResultToCellValue(FormulaValueToSingle(ev, ev.Evaluate(program, *this)));
        state.ReleaseEvaluator();
    } catch (const std::exception&) {
        result = TCellValue::CreateError(42); // #N/A
    }
    FDriverBase = driverBase;
    FStates.pop_back();
    FCurrent.pop_back();
    return result;
}

bool TModelCalculation::EvaluateRanges(const TParsedTokenList& tokens, std::int32_t sheet, std::int32_t row,
                                       std::int32_t col, std::vector<TEvalRef>& ranges) {
    TCalcState state;
    const TCompiledFormula program(tokens, true);
    // Not a formula of the driver's: what it needs gets a driver of its own.
    const std::size_t driverBase = FDriverBase;
    FDriverBase = NoDriver;
    FCurrent.emplace_back(sheet, row, col);
    FStates.push_back(&state);
    bool found = false;
    try {
        TFormulaEvaluator& ev = state.AcquireEvaluator();
        const TEvalValue v = ev.Evaluate(program, *this, TEvalMode::Reference);
        if (v.Kind == TEvalKind::Ref) {
            ranges.push_back(v.Ref);
            found = true;
        } else if (v.Kind == TEvalKind::RefList && v.Refs) {
            ranges.insert(ranges.end(), v.Refs->begin(), v.Refs->end());
            found = true;
        }
        state.ReleaseEvaluator();
    } catch (const std::exception&) {
        // A formula that does not evaluate to a reference refers to none.
        found = false;
    }
    FDriverBase = driverBase;
    FStates.pop_back();
    FCurrent.pop_back();
    return found;
}

// ---- IEvalContext ----

TEvalValue TModelCalculation::FromCellValue(const TCellValue& value) {
    switch (value.Kind()) {
    case TCellValueKind::Number:
        return TEvalValue::Number(value.AsNumber());
    case TCellValueKind::DateTime:
        return TEvalValue::Number(static_cast<double>(value.AsDateTime()));
    case TCellValueKind::Boolean:
        return TEvalValue::Boolean(value.AsBoolean());
    case TCellValueKind::Error:
        return TEvalValue::Error(static_cast<std::uint8_t>(value.AsError()));
    case TCellValueKind::StringValue:
        FTexts.push_back(value.ToString());
        return TEvalValue::Text(FTexts.back());
    default:
        return TEvalValue();
    }
}

TEvalValue TModelCalculation::GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    if (!FWhatIf.empty()) {
        // A data table's input cells read the values the table gives them.
        const TWhatIfContext& w = FWhatIf.back();
        if (sheet == w.Sheet && ((row == w.Row1 && col == w.Col1) || (row == w.Row2 && col == w.Col2))) {
            ++FInputReads;
            return row == w.Row1 && col == w.Col1 ? w.Value1 : w.Value2;
        }
    }
    TCellList* cells = Sheet(sheet);
    if (!cells) {
        if (const TExternalSheetData* cached = CachedSheet(sheet)) {
            const auto it = cached->Cells.find({row, col});
            if (it != cached->Cells.end()) return FromCellValue(it->second);
            // A cache whose last update failed does not know the cells it lacks.
            return cached->RefreshError ? TEvalValue::Error(TEvalError::Ref) : TEvalValue();
        }
        std::int32_t inBook = 0;
        TModelCalculation* other = LinkedSheet(sheet, inBook);
        return other ? other->GetCellValue(inBook, row, col) : TEvalValue();
    }
    if (FInputsTracked && FWhatIf.empty() && FInputCells.count({sheet, row, col})) ++FOutsideInputReads;
    const TCell cell = cells->GetCell(row, col);
    if (cell.IsEmpty()) return TEvalValue();
    if (TFormulaRecord* formula = cell.AsFormulaRecord()) {
        auto ownResult = [&] {
            const TSingleFormulaValue& result = formula->GetResult();
            if (result.IsNumber()) return TEvalValue::Number(result.AsNumber());
            return FromCellValue(TCellValue::FromSingleFormulaValue(result));
        };
        if (!FWhatIf.empty()) {
            // Array and table cells read as empty within a table's evaluation.
            std::int32_t r = 0, c = 0;
            if (formula->TryGetAnchor(r, c) || formula->TryGetTableAnchor(r, c)) {
                ++FInputReads;
                return TEvalValue();
            }
            if (formula->Calculated && IndependentOfInputs(*formula)) return ownResult();
            const std::array<std::int32_t, 3>& key = FWhatIf.back().Key;
            SetWhatIfKey(formula->WhatIfSlot(), key[0], key[1], key[2]);
            const TWhatIfData* whatIf = formula->GetWhatIf();
            if (whatIf->Deferred) return NotThereYet();
            if (!whatIf->Calculated) {
                if (!whatIf->Calculating && NotedForDriver()) {
                    FNoted->emplace_back(sheet, row, col);
                    return NotThereYet();
                }
                TCalcState fresh;
                Calculate(*cells, *formula, sheet, row, col, FStates.empty() ? fresh : *FStates.back());
            }
            if (formula->Calculated && IndependentOfInputs(*formula)) return ownResult();
            whatIf = formula->GetWhatIf();
            if (whatIf && whatIf->Deferred) return NotThereYet();
            ++FInputReads;
            return whatIf ? FromCellValue(whatIf->Result) : TEvalValue();
        }
        formula->DropWhatIf();
        if (formula->Deferred) return NotThereYet();
        if (!formula->Calculated) {
            if (!formula->InCalculation && NotedForDriver()) {
                FNoted->emplace_back(sheet, row, col);
                return NotThereYet();
            }
            TCalcState fresh;
            Calculate(*cells, *formula, sheet, row, col, FStates.empty() ? fresh : *FStates.back());
            if (formula->Deferred) return NotThereYet();
        }
        if (FInputsTracked) {
            // Array and table cells read as empty within a table, and this formula's result there may
            // be another.
            std::int32_t r = 0, c = 0;
            if (FReadsInputs.count(formula) || formula->TryGetAnchor(r, c) || formula->TryGetTableAnchor(r, c))
                ++FOutsideInputReads;
        }
        return ownResult();
    }
    TCellValueKind kind;
    std::uint8_t error = 255;
    double number = 0;
    cell.GetNumber(kind, error, number);
    switch (kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
        return TEvalValue::Number(number);
    case TCellValueKind::Boolean:
        return TEvalValue::Boolean(number != 0);
    case TCellValueKind::Error:
        return TEvalValue::Error(error);
    case TCellValueKind::Empty:
        return TEvalValue();
    default:
        return FromCellValue(cell.GetValue(nullptr));
    }
}

void TModelCalculation::GetSheetExtent(std::int32_t sheet, std::int32_t& rowCount, std::int32_t& colCount) {
    TCellList* cells = Sheet(sheet);
    if (const TExternalSheetData* cached = cells ? nullptr : CachedSheet(sheet)) {
        rowCount = colCount = 0;
        for (const auto& [position, value] : cached->Cells) {
            rowCount = std::max(rowCount, position.first + 1);
            colCount = std::max(colCount, position.second + 1);
        }
        return;
    }
    std::int32_t inBook = 0;
    TModelCalculation* other = cells ? nullptr : LinkedSheet(sheet, inBook);
    if (other) {
        other->GetSheetExtent(inBook, rowCount, colCount);
        return;
    }
    rowCount = cells ? cells->GetCount() : 0;
    colCount = cells ? cells->GetColCount() : 0;
}

std::int32_t TModelCalculation::CurrentSheet() {
    return FCurrent.empty() ? 1 : std::get<0>(FCurrent.back());
}

std::int32_t TModelCalculation::CurrentRow() {
    return FCurrent.empty() ? 0 : std::get<1>(FCurrent.back());
}

std::int32_t TModelCalculation::CurrentCol() {
    return FCurrent.empty() ? 0 : std::get<2>(FCurrent.back());
}

bool TModelCalculation::ResolveExternSheet(std::int32_t externSheet, std::int32_t& firstSheet,
                                           std::int32_t& lastSheet) {
    const TReferences& refs = FGlobals.References();
    if (externSheet < 0 || externSheet >= refs.GetExternRefCount()) return false;
    if (!refs.IsLocalSheetRef(externSheet)) {
        if (!refs.IsAddInSheetRef(externSheet)) {
            std::int32_t first = 0, last = 0;
            std::u16string book;
            bool external = false;
            refs.GetSheetRef(externSheet, first, last, book, external);
            // A workbook opened together with this one is read in place.
            if (TLinkedSheets* linked = Linked(book)) {
                std::u16string firstName, lastName;
                refs.GetSheetRefNames(externSheet, &FGlobals, firstName, lastName);
                const std::int32_t a = linked->Calculation->FindSheet(firstName);
                const std::int32_t b = lastName.empty() ? a : linked->Calculation->FindSheet(lastName);
                if (a > 0 && b >= a) {
                    firstSheet = linked->Base + a;
                    lastSheet = linked->Base + b;
                    return true;
                }
                return false; // the book is there, the sheets are not: #REF!
            }
            // A book that is not open is read from the values the file keeps of it, when it keeps some.
            const std::int32_t supBook = refs.GetRefSupBook(externSheet);
            const TSheetDataSet* caches = refs.SupBooks().GetItem(supBook)->SheetDataSet();
            bool cached = caches && first >= 0 && last >= first && last <= 0xFFFF;
            for (std::int32_t s = first; cached && s <= last; ++s)
                cached = caches->SheetAt(s) != nullptr;
            if (cached) {
                firstSheet = CachedSheetBase + (supBook << 16) + first;
                lastSheet = CachedSheetBase + (supBook << 16) + last;
                return true;
            }
            AddUnsupported(4, book);
        }
        return false;
    }
    std::int32_t first = -1, last = -1;
    refs.GetLocalSheetRange(externSheet, first, last);
    if (first == TExternRef::NoSheet) {
        // This book without a sheet: how book-level names are reached through the extern sheets.
        firstSheet = lastSheet = CurrentSheet();
        return true;
    }
    const std::int32_t count = SheetCount();
    if (first < 0 || last < first || last >= count) return false;
    firstSheet = first + 1;
    lastSheet = last + 1;
    return true;
}

std::int32_t TModelCalculation::FindSheet(std::u16string_view name) {
    const std::int32_t index = FGlobals.GetSheetIndex(name);
    return index >= 0 ? index + 1 : -1;
}

std::u16string TModelCalculation::SheetName(std::int32_t sheet) const {
    if (sheet >= 1 && sheet <= FGlobals.GetSheetCount()) return FGlobals.GetSheetName(sheet - 1);
    if (sheet >= CachedSheetBase) {
        const std::int32_t book = (sheet - CachedSheetBase) >> 16, index = (sheet - CachedSheetBase) & 0xFFFF;
        const TSupBookRecordList& books = FGlobals.References().SupBooks();
        if (book >= books.GetCount()) return {};
        const TSupBookRecord& record = *books.GetItem(book);
        return u"[" + record.GetBookName() + u"]" + record.GetSheetName(index, &FGlobals);
    }
    for (const TLinkedSheets& linked : FLinked)
        if (sheet > linked.Base && sheet <= linked.Base + linked.Calculation->SheetCount())
            return u"[" + linked.Book + u"]" + linked.Calculation->SheetName(sheet - linked.Base);
    return {};
}

std::int32_t TModelCalculation::SheetCount() {
    return static_cast<std::int32_t>(FSheets.size());
}

const TParsedTokenList* TModelCalculation::GetNameFormula(std::int32_t nameIndex) {
    if (auto it = FNames.find(nameIndex); it != FNames.end()) return it->second.get();
    TNameRecordList& names = FGlobals.Names();
    std::unique_ptr<TParsedTokenList>& parsed = FNames[nameIndex];
    if (nameIndex < 1 || nameIndex > names.GetCount()) return nullptr;
    const TNameRecord* name = names.GetItem(nameIndex - 1);
    if (!name || name->GetTokenSize() <= 0) return nullptr;
    IFormulaWorkbook* workbook = FormulaWorkbook();
    TFunctionCache* cache = workbook ? &workbook->GetFunctionCache() : nullptr;
    if (!cache) {
        if (!FOwnCache) FOwnCache = std::make_unique<TFunctionCache>();
        cache = FOwnCache.get();
    }
    try {
        parsed = TFormulaConvertBiff8ToInternal::ParseRelative(workbook, cache, false, name->GetTokenSize(), 0,
                                                               name->GetFormulaBytes());
    } catch (const std::exception&) {
        parsed.reset(); // a damaged name evaluates as one without formula
    }
    return parsed.get();
}

IEvalContext* TModelCalculation::ExternalNameContext(std::int32_t externSheet, std::int32_t nameIndex,
                                                     std::int32_t& linkedNameIndex, std::int32_t& sheetBase) {
    const TReferences& refs = FGlobals.References();
    if (externSheet < 0 || externSheet >= refs.GetExternRefCount() || refs.IsLocalSheetRef(externSheet) ||
        refs.IsAddInSheetRef(externSheet))
        return nullptr;
    std::u16string book, name, sheetName;
    std::int32_t sheet = 0;
    try {
        refs.GetExternNameInfo(externSheet, nameIndex, book, sheet, name);
        sheetName = refs.GetNameSheetName(externSheet, nameIndex, &FGlobals);
    } catch (const std::exception&) {
        return nullptr; // an index outside the book's names
    }
    TLinkedSheets* linked = Linked(book);
    if (!linked) return nullptr;
    TModelCalculation& other = *linked->Calculation;
    // "[1]Sheet!Name" is the name local to that sheet; "[1]!Name" the book-level one.
    std::int32_t scope = -1;
    if (!sheetName.empty()) {
        scope = other.FindSheet(sheetName) - 1;
        if (scope < 0) return nullptr;
    }
    const std::int32_t index = other.FGlobals.Names().IndexOfName(scope, name);
    if (index < 0) return nullptr;
    linkedNameIndex = index + 1;
    sheetBase = linked->Base;
    return &other;
}

bool TModelCalculation::CachedExternalName(std::int32_t externSheet, std::int32_t nameIndex, TEvalRef& cells) {
    const TReferences& refs = FGlobals.References();
    if (externSheet < 0 || externSheet >= refs.GetExternRefCount() || refs.IsLocalSheetRef(externSheet) ||
        refs.IsAddInSheetRef(externSheet))
        return false;
    const std::int32_t supBook = refs.GetRefSupBook(externSheet);
    if (supBook < 0 || supBook >= refs.SupBooks().GetCount()) return false;
    TSupBookRecord& book = *refs.SupBooks().GetItem(supBook);
    TExternNameRecordList& names = book.ExternNames();
    if (nameIndex < 1 || nameIndex > names.GetCount()) return false;
    const TExternNameRecord& name = *names.GetItem(nameIndex - 1);
    const TSheetDataSet* caches = book.SheetDataSet();
    if (name.DefinitionSheet < 0 || name.DefinitionSheet > 0xFFFF || !caches || !caches->SheetAt(name.DefinitionSheet))
        return false;
    cells.Sheet1 = cells.Sheet2 = CachedSheetBase + (supBook << 16) + name.DefinitionSheet;
    cells.Row1 = name.DefinitionRange.Top;
    cells.Row2 = name.DefinitionRange.Bottom;
    cells.Col1 = name.DefinitionRange.Left;
    cells.Col2 = name.DefinitionRange.Right;
    return true;
}

IFormulaWorkbook* TModelCalculation::FormulaWorkbook() {
    return FormulaWorkbookOf(&FGlobals);
}

bool TModelCalculation::Dates1904() {
    return FGlobals.GetDates1904();
}

bool TModelCalculation::MacCalculation() {
    const auto* bof = dynamic_cast<const TBOFRecord*>(FGlobals.GetBOF());
    return bof && bof->LastSavedOnMac();
}

bool TModelCalculation::CellHasSubtotal(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t inBook = 0;
    if (TModelCalculation* other = Sheet(sheet) ? nullptr : LinkedSheet(sheet, inBook))
        return other->CellHasSubtotal(inBook, row, col);
    TCellList* cells = Sheet(sheet);
    const TFormulaRecord* formula = cells ? cells->GetCell(row, col).AsFormulaRecord() : nullptr;
    const TParsedTokenList* tokens = formula ? formula->TokensForEvaluation(row, col) : nullptr;
    return tokens && Compiled(*tokens).HasSubtotal();
}

const TParsedTokenList* TModelCalculation::GetCellFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellList* cells = Sheet(sheet);
    const TFormulaRecord* formula = cells ? cells->GetCell(row, col).AsFormulaRecord() : nullptr;
    return formula ? formula->GetTokens() : nullptr;
}

bool TModelCalculation::RowHidden(std::int32_t sheet, std::int32_t row) {
    std::int32_t inBook = 0;
    if (TModelCalculation* other = Sheet(sheet) ? nullptr : LinkedSheet(sheet, inBook))
        return other->RowHidden(inBook, row);
    TCellList* cells = Sheet(sheet);
    const TRowRecord* record = cells ? cells->GetRowRecord(row) : nullptr;
    return record && record->IsHidden();
}

std::vector<TXlsCellRange> FilteringAreas(const TSheet& sheet, std::int32_t sheetIndex) {
    std::vector<TXlsCellRange> areas;
    if (sheet.SortAndFilter().FilterMode) {
        const TXlsCellRange area = sheet.GetAutoFilterRange(sheetIndex);
        if (!area.IsNull()) areas.push_back(area);
    }
    if (const ISheetTables* tables = sheet.Tables()) {
        std::vector<TXlsCellRange> filtered = tables->FilteredRanges();
        areas.insert(areas.end(), filtered.begin(), filtered.end());
    }
    return areas;
}

bool TModelCalculation::CellFiltered(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t inBook = 0;
    if (TModelCalculation* other = Sheet(sheet) ? nullptr : LinkedSheet(sheet, inBook))
        return other->CellFiltered(inBook, row, col);
    if (sheet < 1 || sheet > static_cast<std::int32_t>(FilterAreas.size()) || !RowHidden(sheet, row)) return false;
    // A filter known by its header row alone covers the rows below it.
    return std::any_of(FilterAreas[static_cast<std::size_t>(sheet - 1)].begin(),
                       FilterAreas[static_cast<std::size_t>(sheet - 1)].end(), [&](const TXlsCellRange& area) {
                           return row >= area.Top && (area.Bottom == area.Top || row <= area.Bottom);
                       });
}

void TModelCalculation::AddUnsupported(std::int32_t kind, std::u16string_view name) {
    AddUnsupportedFormula(kind, name);
}

// ---- ICalcWorkbook and IRecalcWorkbook ----

bool TModelCalculation::GetCalcIterate() {
    return FGlobals.CalcOptions().Iteration;
}

bool TModelCalculation::GetPrecisionAsDisplayed() {
    return FGlobals.PrecisionAsDisplayed;
}

void TModelCalculation::AddUnsupportedFormula(std::int32_t kind, std::u16string_view functionName) {
    // What is not evaluated keeps each cell's own result: never shared across a data table's cells.
    ++FInputReads;
    ++FOutsideInputReads;
    if (OnUnsupported) OnUnsupported(kind, functionName);
}

std::int32_t TModelCalculation::GetCalcIterationCount() {
    return FGlobals.CalcOptions().CalcCount;
}

double TModelCalculation::GetCalcMaxChange() {
    return FGlobals.CalcOptions().MaxChange;
}

void TModelCalculation::SetCurrentCalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    if (OnCurrentCell) OnCurrentCell(sheet, row, col);
}

// ---- TModelValidationEvaluator ----

TCellValue TModelValidationEvaluator::GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    const TEvalValue v = FCalculation.GetCellValue(sheet, row, col);
    return v.Kind == TEvalKind::Empty ? TCellValue() : ResultToCellValue(v);
}

TSingleFormulaValue TModelValidationEvaluator::GetCellNumber(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    const TEvalValue v = FCalculation.GetCellValue(sheet, row, col);
    switch (v.Kind) {
    case TEvalKind::Number:
        return TSingleFormulaValue(v.Num);
    case TEvalKind::Text:
        return TSingleFormulaValue::CreateString(std::u16string(v.Str));
    case TEvalKind::Bool:
        return TSingleFormulaValue::CreateBoolean(v.Num != 0);
    case TEvalKind::Error:
        return TSingleFormulaValue::CreateError(v.Err);
    default:
        return TSingleFormulaValue();
    }
}

TSingleFormulaValue TModelValidationEvaluator::Evaluate(const TParsedTokenList& formula, std::int32_t sheet,
                                                        std::int32_t row, std::int32_t col) {
    return FCalculation.EvaluateTokens(formula, sheet, row, col).ToSingleFormulaValue();
}

bool TModelValidationEvaluator::FormulaRanges(const TParsedTokenList& formula, std::int32_t sheet, std::int32_t row,
                                              std::int32_t col, std::vector<TXls3DRange>& ranges) {
    std::vector<TEvalRef> refs;
    if (!FCalculation.EvaluateRanges(formula, sheet, row, col, refs)) return false;
    for (const TEvalRef& r : refs)
        ranges.push_back(TXls3DRange::Create(r.Sheet1, r.Sheet2, r.Col1, r.Row1, r.Col2, r.Row2));
    return true;
}

bool TModelValidationEvaluator::ValuesEqual(const TCellValue& a, const TCellValue& b) {
    if (a.Kind() != b.Kind()) return false;
    switch (a.Kind()) {
    case TCellValueKind::Number:
        return a.AsNumber() == b.AsNumber();
    case TCellValueKind::Boolean:
        return a.AsBoolean() == b.AsBoolean();
    case TCellValueKind::Error:
        return a.AsError() == b.AsError();
    case TCellValueKind::StringValue:
        return GetOrdinalComparer().Equals(a.ToString(), b.ToString());
    default:
        return false;
    }
}

std::u16string TModelValidationEvaluator::GetSheetName(std::int32_t sheet) {
    return FCalculation.SheetName(sheet);
}

} // namespace sorvelin::engine
