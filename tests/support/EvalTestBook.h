/*
 * Serves the formula evaluator as workbook, evaluation context and calculation driver at once. A
 * read through Value or GetCellValue sends a formula cell to Calc, which wraps it in a
 * TCellAdapter and hands it to CalculateFormula; when the evaluator then needs another cell, it
 * calls GetCellValue again, so dependencies are calculated by recursion. FCurrent is the stack of
 * cells under calculation, and its top answers CurrentSheet, CurrentRow and CurrentCol. Up-to-date
 * flags and results live in the cells, and Recalculate clears the flags to start afresh.
 */
#pragma once
// An in-memory workbook for the evaluator tests: cells by sheet, row and column
// holding values or formulas (parsed with the engine's parser), defined names
// with formulas, and formula cells calculated on demand through the formula
// calculation, as the recalculation driver will do.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/formulas/UserDefinedFunction.h"
#include "engine/formulas/eval/EvalContext.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/formulas/eval/FormulaEvaluator.h"
#include "engine/foundation/CellValue.h"
#include "tests/support/FormulaTextHelpers.h"

namespace sorvelin::engine::test {

class TEvalTestBook : public TFormulaBook, public IEvalContext, public ICalcWorkbook {
public:
    struct TCell {
        TCellValue Value; // a plain value, or the last result of a formula
        // Kept beside the compiled program because GetCellFormula hands out these tokens.
        std::unique_ptr<TParsedTokenList> Tokens;
        std::unique_ptr<TCompiledFormula> Program;
        std::u16string Format;
        bool UpToDate = false;
        // Set and read through the adapter while the cell is being calculated, which is how a
        // formula that leads back to itself can be noticed.
        bool Calculating = false;
        // Cells of an array formula: the anchor; the anchor holds the program.
        bool InArray = false;
        std::int32_t AnchorRow = 0, AnchorCol = 0;
        // On the anchor: the block's size and its result while it is calculated.
        std::int32_t BlockRows = 1, BlockCols = 1;
        std::unique_ptr<TArrayBlockResult> Block;
        std::unique_ptr<TWhatIfData> WhatIf;
    };
    using TKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

    // A map keeps references to its cells valid when others are inserted, and Calc and the adapter
    // hold such references across nested calculations. Its key order also gives Recalculate its
    // order.
    std::map<TKey, TCell> Cells;
    std::map<std::int32_t, std::unique_ptr<TParsedTokenList>> NameFormulas; // 1-based
    std::vector<std::pair<std::int32_t, std::u16string>> Reported;
    bool Iterate = false;
    bool PrecisionAsDisplayed = false;
    bool Collecting = true;
    bool Use1904 = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> HiddenRows; // sheet, row
    TCalcState State;

    TEvalTestBook() { Sheets = {u"Sheet1", u"Sheet2", u"Sheet3"}; }

    // Row and column 0-based; sheet 1-based.
    void Set(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellValue value) {
        TCell& c = Cells[{sheet, row, col}];
        // Starting from a fresh TCell drops the former formula, result and array membership, so
        // nothing of the old content survives.
        c = TCell();
        c.Value = std::move(value);
    }
    void SetFormula(std::int32_t sheet, std::int32_t row, std::int32_t col, const std::u16string& text) {
        TCell& c = Cells[{sheet, row, col}];
        c = TCell();
        c.Tokens = ParseText(this, text, row, col, false, false, sheet);
        c.Program = std::make_unique<TCompiledFormula>(*c.Tokens);
    }
    // An array formula over rows x cols cells from (row, col).
    void SetArrayFormula(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t rows, std::int32_t cols,
                         const std::u16string& text) {
        // The anchor is set first and its program must survive the loop, so the loop resets just
        // the other cells. A 2 x 2 block at row 2, column 3 covers (2,3), (2,4), (3,3) and (3,4),
        // all of them pointing to anchor (2,3).
        SetFormula(sheet, row, col, text);
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c) {
                TCell& cell = Cells[{sheet, row + r, col + c}];
                if (r || c) cell = TCell();
                cell.InArray = true;
                cell.AnchorRow = row;
                cell.AnchorCol = col;
            }
        TCell& anchor = Cells[{sheet, row, col}];
        anchor.BlockRows = rows;
        anchor.BlockCols = cols;
    }
    std::int32_t AddName(const std::u16string& name, const std::u16string& text, std::int32_t sheet = 0) {
        Names.push_back({name, sheet});
        // Taken after the push, so the first name gets 1 and the key in NameFormulas is always the
        // position in Names plus one. A name with sheet 0 has its text parsed as if on sheet 1.
        const std::int32_t index = static_cast<std::int32_t>(Names.size());
        NameFormulas[index] = ParseText(this, text, 0, 0, false, false, sheet > 0 ? sheet : 1);
        return index;
    }
    // Every formula not calculated; then each calculated in sheet, row, column order.
    void Recalculate() {
        // All flags are cleared before the first calculation, because one formula may pull in
        // cells that come later in the map; clearing and calculating in a single pass would let it
        // read their old results. Dropping the block makes the anchor calculate its array again.
        for (auto& [key, cell] : Cells) {
            cell.UpToDate = false;
            cell.Calculating = false;
            cell.Block.reset();
        }
        for (auto& [key, cell] : Cells)
            if (cell.Program || cell.InArray) Calc(key);
    }
    // The value of a cell (calculating it first when it is a formula).
    TCellValue Value(std::int32_t sheet, std::int32_t row, std::int32_t col) {
        // Uses find rather than the index operator, so that reading an absent cell gives an empty
        // value without creating it, which would also enlarge the extent of the sheet.
        auto it = Cells.find({sheet, row, col});
        if (it == Cells.end()) return TCellValue();
        if (it->second.Program || it->second.InArray) Calc(it->first);
        return it->second.Value;
    }
    // Evaluates formula text at a cell without storing it.
    TEvalValue Evaluate(const std::u16string& text, std::int32_t sheet = 1, std::int32_t row = 0, std::int32_t col = 0,
                        TEvalMode mode = TEvalMode::Value) {
        auto tokens = ParseText(this, text, row, col, false, false, sheet);
        // The program is held in a member and so outlives this call, until the next Evaluate
        // replaces it.
        FEvaluated = std::make_unique<TCompiledFormula>(*tokens);
        // The formula has no cell of its own, so the given position is pushed for the evaluator to
        // see as the current cell.
        FCurrent.push_back({sheet, row, col});
        // Zero or less leaves the evaluator's budget as it is.
        if (State.ArrayBudget > 0) FEvaluator.ArrayBudget = State.ArrayBudget;
        TEvalValue v = FEvaluator.Evaluate(*FEvaluated, *this, mode);
        FCurrent.pop_back();
        return v;
    }

    // ---- IEvalContext ----
    TEvalValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
        auto it = Cells.find({sheet, row, col});
        if (it == Cells.end()) return TEvalValue();
        TCell& c = it->second;
        // An array cell other than the anchor has no program, yet it must be calculated too, hence
        // the second test.
        if (c.Program || c.InArray) Calc(it->first);
        return FromCell(c.Value);
    }
    void GetSheetExtent(std::int32_t sheet, std::int32_t& rows, std::int32_t& cols) override {
        // The extent is a size, not a last index: cells at (0,0) and (4,2) give 5 rows and 3
        // columns, and a sheet without cells gives 0 and 0.
        rows = cols = 0;
        for (auto& [key, cell] : Cells)
            if (std::get<0>(key) == sheet) {
                rows = std::max(rows, std::get<1>(key) + 1);
                cols = std::max(cols, std::get<2>(key) + 1);
            }
    }
    // Valid only while a cell is on the stack, that is within Calc or Evaluate; the same holds for
    // the row and column below.
    std::int32_t CurrentSheet() override { return std::get<0>(FCurrent.back()); }
    std::int32_t CurrentRow() override { return std::get<1>(FCurrent.back()); }
    std::int32_t CurrentCol() override { return std::get<2>(FCurrent.back()); }
    bool ResolveExternSheet(std::int32_t externSheet, std::int32_t& first, std::int32_t& last) override {
        if (externSheet < 0 || externSheet >= static_cast<std::int32_t>(ExternSheets.size())) return false;
        const TExternSheet& e = ExternSheets[static_cast<std::size_t>(externSheet)];
        // References into another book or to an add-in have no sheets here and do not resolve.
        if (!e.Book.empty() || e.AddIn) return false;
        // An entry without a sheet name means the sheet of the formula being calculated, so the
        // answer depends on the top of FCurrent.
        if (e.First.empty()) {
            first = last = CurrentSheet();
            return true;
        }
        first = GetSheetIndex(e.First, false);
        last = GetSheetIndex(e.Last, false);
        return first > 0 && last > 0;
    }
    std::int32_t FindSheet(std::u16string_view name) override { return GetSheetIndex(name, false); }
    std::int32_t SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
    const TParsedTokenList* GetCellFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
        auto it = Cells.find({sheet, row, col});
        // A cell with a plain value has no tokens and gives null as an absent one does; so do the
        // array cells beside the anchor.
        return it == Cells.end() ? nullptr : it->second.Tokens.get();
    }
    const TParsedTokenList* GetNameFormula(std::int32_t nameIndex) override {
        auto it = NameFormulas.find(nameIndex);
        return it == NameFormulas.end() ? nullptr : it->second.get();
    }
    IFormulaWorkbook* FormulaWorkbook() override { return this; }
    const IFormatWorkbook* FormatWorkbook() override { return nullptr; }
    bool Dates1904() override { return Use1904; }
    void AddUnsupported(std::int32_t kind, std::u16string_view name) override {
        Reported.emplace_back(kind, std::u16string(name));
    }
    bool CellHasSubtotal(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
        auto it = Cells.find({sheet, row, col});
        return it != Cells.end() && it->second.Program && it->second.Program->HasSubtotal();
    }
    bool RowHidden(std::int32_t sheet, std::int32_t row) override {
        return std::find(HiddenRows.begin(), HiddenRows.end(), std::make_pair(sheet, row)) != HiddenRows.end();
    }

    // ---- ICalcWorkbook ----
    bool GetCalcIterate() override { return Iterate; }
    bool GetPrecisionAsDisplayed() override { return PrecisionAsDisplayed; }
    bool GetCollectingUnsupportedFormulas() override { return Collecting; }
    void AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) override {
        Reported.emplace_back(kind, std::u16string(name));
    }

    // Add-in functions are found by the parser as the workbook object will offer them.
    const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) override {
        // Add-in functions take precedence: the base class is asked only when no add-in has the
        // name.
        if (auto* f = GetAddInFunctions().FindByName(name)) return f;
        return TFormulaBook::FindUserDefinedFunctionForParser(name);
    }

private:
    // Presents one cell to CalculateFormula for the length of a single Calc. It holds references,
    // so the book and the cell must outlive it.
    class TCellAdapter : public ICalcFormulaCell {
    public:
        TCellAdapter(TEvalTestBook& book, TCell& cell) : FBook(book), FCell(cell) {}
        bool IsUpToDate() override { return FCell.UpToDate; }
        void SetUpToDate(bool v) override { FCell.UpToDate = v; }
        bool IsBeingCalculated() override { return FCell.Calculating; }
        void SetBeingCalculated(bool v) override { FCell.Calculating = v; }
        // Requires a cell with its own program. Array cells beside the anchor have none and get
        // theirs through GetArrayAnchor.
        const TCompiledFormula& Program() override { return *FCell.Program; }
        bool GetArrayAnchor(std::int32_t& row, std::int32_t& col, const TCompiledFormula*& program) override {
            if (!FCell.InArray) return false;
            row = FCell.AnchorRow;
            col = FCell.AnchorCol;
            // The sheet comes from the top of FCurrent, which Calc has set to this cell.
            // Remembering the anchor here is what lets ArrayBlock work, so this call must come
            // first.
            FAnchor = &FBook.Cells[{std::get<0>(FBook.FCurrent.back()), row, col}];
            program = FAnchor->Program.get();
            return true;
        }
        TArrayBlockResult* ArrayBlock() override {
            if (!FAnchor) return nullptr;
            // The block is made once and kept on the anchor, so all cells of the array share one
            // result. It takes its size from the anchor: 2 x 2 in the example above.
            if (!FAnchor->Block) {
                FAnchor->Block = std::make_unique<TArrayBlockResult>();
                FAnchor->Block->BlockRows = FAnchor->BlockRows;
                FAnchor->Block->BlockCols = FAnchor->BlockCols;
            }
            return FAnchor->Block.get();
        }
        std::u16string GetNumberFormat() override { return FCell.Format; }
        void StoreResult(const TCellValue& v) override { FCell.Value = v; }
        std::unique_ptr<TWhatIfData> CloneWhatIfData() override {
            // Hands out a copy, so changes to it do not reach the cell until ReplaceWhatIfData
            // stores them.
            return FCell.WhatIf ? std::make_unique<TWhatIfData>(*FCell.WhatIf) : nullptr;
        }
        void ReplaceWhatIfData(std::unique_ptr<TWhatIfData> d) override { FCell.WhatIf = std::move(d); }

    private:
        TEvalTestBook& FBook;
        TCell& FCell;
        TCell* FAnchor = nullptr;
    };

    void Calc(const TKey& key) {
        TCell& cell = Cells[key];
        // Pushed before the calculation starts, since both the evaluator and the adapter read the
        // current cell from the stack; popping afterwards makes the calling formula's cell current
        // again.
        FCurrent.push_back(key);
        TCellAdapter adapter(*this, cell);
        CalculateFormula(adapter, *this, *this, State);
        FCurrent.pop_back();
    }
    TEvalValue FromCell(const TCellValue& v) {
        switch (v.Kind()) {
        case TCellValueKind::Number:
        case TCellValueKind::DateTime:
            return TEvalValue::Number(v.AsNumber());
        case TCellValueKind::Boolean:
            return TEvalValue::Boolean(v.AsBoolean());
        case TCellValueKind::Error:
            return TEvalValue::Error(static_cast<std::uint8_t>(v.AsError()));
        case TCellValueKind::StringValue:
            // The deque does not move its elements when it grows, so a text value that refers to
            // one stays valid while nested reads add more. Entries stay until the book is
            // destroyed.
            FTexts.push_back(v.ToString());
            return TEvalValue::Text(FTexts.back());
        default:
            return TEvalValue();
        }
    }

    std::vector<TKey> FCurrent;
    std::deque<std::u16string> FTexts;
    TFormulaEvaluator FEvaluator;
    std::unique_ptr<TCompiledFormula> FEvaluated;
};

} // namespace sorvelin::engine::test
