/*
 * Reports cells to an event handler one step behind the loader. Deliver flushes the held cell and
 * then holds the new one, so records that follow a cell can still complete it. Flush computes the
 * value, raises the event and frees the cell's record. Formulas with array or table data go to the
 * formula list instead, which owns them until it is cleared, because later cells refer to them.
 * The last cell needs a Flush of its own before Clear, which frees kept formulas the held cell may
 * still use.
 */
#include "engine/model/VirtualReader.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

// ---- the formula list ----

TVirtualCellList::~TVirtualCellList() {
    Clear();
}

// The slot takes the newer formula, but the displaced one stays owned in FReplaced, since the
// reader's block list may still point to it. Adding the same formula again changes nothing.
void TVirtualCellList::AddArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    const auto [at, added] = FArrays.try_emplace({row, col}, &formula);
    if (added || at->second == &formula) return;
    FReplaced.push_back(at->second);
    at->second = &formula;
}

// This map does not own: the same formula has to go to AddArrayFormula too, or Clear would not
// free it.
void TVirtualCellList::AddTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    FTables[{row, col}] = &formula;
}

bool TVirtualCellList::Contains(std::int32_t row, std::int32_t col) const {
    return FArrays.contains({row, col}) || FTables.contains({row, col});
}

// Searches by pointer, not by cell, because Release knows only the record; displaced formulas
// count as well.
bool TVirtualCellList::Owns(const TFormulaRecord* formula) const {
    for (const auto& [cell, f] : FArrays)
        if (f == formula) return true;
    return std::find(FReplaced.begin(), FReplaced.end(), formula) != FReplaced.end();
}

const TFormulaRecord* TVirtualCellList::Find(std::int32_t row, std::int32_t col) const {
    const auto found = FArrays.find({row, col});
    return found == FArrays.end() ? nullptr : found->second;
}

bool TVirtualCellList::TryGetArrayRecord(std::int32_t row, std::int32_t col, TArrayRecord*& record) {
    const TFormulaRecord* f = Find(row, col);
    record = f ? f->GetArrayRecord() : nullptr;
    return record != nullptr;
}

bool TVirtualCellList::TryGetTableRecord(std::int32_t row, std::int32_t col, TTableRecord*& record) {
    const TFormulaRecord* f = Find(row, col);
    record = f ? f->GetTableRecord() : nullptr;
    return record != nullptr;
}

TParsedTokenList* TVirtualCellList::GetArrayTokens(std::int32_t row, std::int32_t col) {
    const TFormulaRecord* f = Find(row, col);
    if (!f) Raise(TEngineError::SharedFormulaNotFound);
    if (!f->GetArrayRecord()) Raise(TEngineError::FormulaTokenUnsupportedAt, {row, col});
    return f->GetArrayRecord()->GetTokens();
}

TTableRecord* TVirtualCellList::GetTableRecord(std::int32_t row, std::int32_t col) {
    const TFormulaRecord* f = Find(row, col);
    if (!f) Raise(TEngineError::SharedFormulaNotFound);
    if (!f->GetTableRecord()) Raise(TEngineError::FormulaTokenUnsupportedAt, {row, col});
    return f->GetTableRecord();
}

void TVirtualCellList::Clear() {
    // Table formulas are array formulas too: the first map owns them all.
    std::vector<const TFormulaRecord*> owned = FReplaced;
    for (const auto& [cell, f] : FArrays)
        owned.push_back(f);
    // A formula can be listed twice: if A, then B, then A again are added for one cell, FReplaced
    // holds A and B and the map holds A. Removing duplicates leaves two pointers, so each is
    // deleted once.
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    for (const TFormulaRecord* f : owned)
        delete f;
    FArrays.clear();
    FTables.clear();
    FReplaced.clear();
}

// ---- the reader ----

TVirtualReader::TVirtualReader(IVirtualCellEvents& events, TWorkbookGlobals& globals)
    : FEvents(events), FGlobals(globals), FFormulas(globals) {}

TVirtualReader::~TVirtualReader() {
    if (FHasPending) Release(FPending);
    Release(FDropped);
}

std::int32_t TVirtualReader::GetSheetCount() {
    return FGlobals.GetSheetCount();
}

std::u16string TVirtualReader::GetSheetName(std::int32_t sheet) {
    return FGlobals.GetSheetName(sheet - 1);
}

void TVirtualReader::BuildSheetNames() {
    if (FNamesBuilt) return;
    FNamesBuilt = true;
    for (std::int32_t i = 1; i <= GetSheetCount(); ++i)
        FSheetNames.push_back(GetSheetName(i));
    // The event gets a copy, so a handler that edits its list does not alter the names SheetNameAt
    // uses.
    FArgs.SetSheetNames(FSheetNames);
}

std::u16string TVirtualReader::SheetNameAt(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < FSheetNames.size()
               ? FSheetNames[static_cast<std::size_t>(index)]
               : std::u16string();
}

void TVirtualReader::Release(TCell& cell) {
    if (cell.IsEmpty()) return;
    const TFormulaRecord* formula = cell.AsFormulaRecord();
    // A record kept by the formula list is left for the list to delete; freeing it here would
    // leave blocks and later cells with a dangling pointer.
    if (!formula || !FFormulas.Owns(formula)) cell.FreeRecord();
    cell = TCell();
}

void TVirtualReader::StartReading() {
    TVirtualCellStartReadingEventArgs args(*this);
    FEvents.VirtualCellStartReading(args);
    FNextSheet = args.SheetToRead;
    // An empty name, from a workbook without sheets or from a handler that cleared it, ends the
    // whole reading.
    FFinished = FNextSheet.empty();
}

void TVirtualReader::BeginSheet(TCellList& cells, std::int32_t sheetNumber) {
    FCells = &cells;
    FSheetNumber = sheetNumber;
    FCancelled = false;
}

void TVirtualReader::Clear() {
    // This must run while the list still knows its formulas; after FFormulas.Clear a dropped
    // cell's kept formula would be freed a second time.
    Release(FDropped);
    FArrayBlocks.clear();
    FFormulas.Clear();
}

void TVirtualReader::KeepBlock(const TCell& cell, std::int32_t row) {
    if (const TFormulaRecord* formula = cell.AsFormulaRecord()) KeepBlock(*formula, row, cell.GetCol());
}

void TVirtualReader::KeepBlock(const TFormulaRecord& formula, std::int32_t row, std::int32_t col) {
    // The same formula can come here when the next cell arrives and again when it is reported;
    // without this check its block would be added twice.
    if (FFormulas.Find(row, col) == &formula) return;
    if (const TArrayRecord* array = formula.GetArrayRecord()) {
        FFormulas.AddArrayFormula(row, col, formula);
        const TXlsCellRange range = array->GetRange();
        if (!range.IsOneCell()) FArrayBlocks.push_back({range, row, col, &formula});
    }
    if (const TTableRecord* table = formula.GetTableRecord()) {
        FFormulas.AddArrayFormula(row, col, formula);
        FFormulas.AddTableFormula(row, col, formula);
        // An xlsx data table stores only its first cell's formula; the others hold their values.
        const TXlsCellRange range = table->GetRange();
        if (!range.IsOneCell()) FArrayBlocks.push_back({range, row, col, &formula});
    }
}

std::unique_ptr<TFormulaRecord> TVirtualReader::TakePendingFormula(std::int32_t row, std::int32_t col) {
    // A cell that an array formula or data table read before covers holds only its result: it
    // becomes a member of it, as it is when the cells are kept. Binary files store
    // the members as formulas of their own.
    if (FHasPending) KeepBlock(FPending, FPendingRow - 1);
    // With a block over rows 2 to 4 and columns 1 to 3 that starts at (2, 1), cell (3, 2) gets a
    // member formula, (2, 1) itself does not, and row 5 removes the block.
    for (std::size_t i = 0; i < FArrayBlocks.size();) {
        const TArrayBlock& block = FArrayBlocks[i];
        // Rows come in order: a range above the row is done.
        if (block.Range.Bottom < row) {
            FArrayBlocks.erase(FArrayBlocks.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        if (row < block.Range.Top || col < block.Range.Left || col > block.Range.Right ||
            (row == block.Row && col == block.Col))
            continue;
        if (!block.Formula->GetTokens()) continue;
        auto member =
            TFormulaRecord::CreateWithTokens(block.Formula->GetTokens()->Clone(false, nullptr), TSingleFormulaValue());
        member->Workbook = block.Formula->Workbook;
        member->SetOptionFlags(block.Formula->GetOptionFlags());
        member->Row = row;
        member->Col = col;
        return member;
    }
    return nullptr;
}

void TVirtualReader::RegisterArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    KeepBlock(formula, row, col);
}

void TVirtualReader::RegisterTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    KeepBlock(formula, row, col);
}

void TVirtualReader::Deliver(std::int32_t sheet, std::int32_t row, const TCell& cell) {
    // The cell is this reader's from here: if reporting the one before fails, it goes too.
    try {
        Flush(sheet - 1);
    } catch (...) {
        TCell incoming = cell;
        Release(incoming);
        throw;
    }
    Release(FDropped);
    // Tested only after the flush: the handler may stop during that event, and then the new cell
    // must not be held for reporting.
    if (ReadingStopped()) {
        FDropped = cell;
        return;
    }
    FPending = cell;
    FPendingSheet = sheet;
    FPendingRow = row;
    FHasPending = true;
}

void TVirtualReader::Flush(std::int32_t sheetIndex) {
    BuildSheetNames();
    if (!FHasPending) {
        FNextSheet = SheetNameAt(sheetIndex);
        return;
    }
    // The held slot is emptied before reporting can throw, so the destructor does not release the
    // same record again.
    TCell cell = FPending;
    FHasPending = false;
    FPending = TCell();
    // The cell is this reader's until it is released: whatever fails on the way frees it.
    try {
        KeepBlock(cell, FPendingRow - 1);
        TCellValue value;
        if (FCells) FCells->CellValue(cell, FPendingRow - 1, value, FFormulas);
        FArgs.Cell = TVirtualCellValue{FPendingSheet, FPendingRow, cell.GetCol() + 1, std::move(value), cell.GetXF()};
        FArgs.Stop = false;
        // FLastReportedSheet is the 1-based sheet of the last reported cell. Cells of sheet 1
        // flushed with index 0 look the name up once (1 against -1) and then keep it; a flush with
        // index 1 compares 2 against 1, so the name of sheet 2 is proposed.
        if (sheetIndex + 1 != FLastReportedSheet) FArgs.SheetName = SheetNameAt(sheetIndex);
        FLastReportedSheet = FPendingSheet;
        FEvents.VirtualCellRead(FArgs);
    } catch (...) {
        Release(cell);
        throw;
    }
    FNextSheet = FArgs.SheetName;
    // Stop ends this sheet, and the name left in SheetName is the next one; Stop with an empty
    // name ends everything.
    if (FArgs.Stop) {
        FCancelled = true;
        if (FNextSheet.empty()) FFinished = true;
    }
    Release(cell);
}

} // namespace sorvelin::engine
