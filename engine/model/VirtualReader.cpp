#include "engine/model/VirtualReader.h"

#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

// ---- the formula list ----

TVirtualCellList::~TVirtualCellList() {
    Clear();
}

void TVirtualCellList::AddArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    FArrays[{row, col}] = &formula;
}

void TVirtualCellList::AddTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    FTables[{row, col}] = &formula;
}

bool TVirtualCellList::Contains(std::int32_t row, std::int32_t col) const {
    return FArrays.contains({row, col}) || FTables.contains({row, col});
}

bool TVirtualCellList::Owns(const TFormulaRecord* formula) const {
    for (const auto& [cell, f] : FArrays)
        if (f == formula) return true;
    return false;
}

void TVirtualCellList::Clear() {
    // Table formulas are array formulas too: the first map owns them all.
    for (const auto& [cell, f] : FArrays)
        delete f;
    FArrays.clear();
    FTables.clear();
}

// ---- the reader ----

TVirtualReader::TVirtualReader(IVirtualCellEvents& events, TWorkbookGlobals& globals)
    : FEvents(events), FGlobals(globals) {}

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
    if (!formula || !FFormulas.Owns(formula)) cell.FreeRecord();
    cell = TCell();
}

void TVirtualReader::StartReading() {
    TVirtualCellStartReadingEventArgs args(*this);
    FEvents.VirtualCellStartReading(args);
    FNextSheet = args.SheetToRead;
    FFinished = FNextSheet.empty();
}

void TVirtualReader::BeginSheet(TCellList& cells, std::int32_t sheetNumber) {
    FCells = &cells;
    FSheetNumber = sheetNumber;
    FCancelled = false;
}

void TVirtualReader::Clear() {
    Release(FDropped);
    FFormulas.Clear();
}

std::unique_ptr<TFormulaRecord> TVirtualReader::TakePendingFormula(std::int32_t, std::int32_t) {
    // Binary files give a formula's value in the formula's own records.
    return nullptr;
}

void TVirtualReader::RegisterArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    FFormulas.AddArrayFormula(row, col, formula);
}

void TVirtualReader::RegisterTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) {
    FFormulas.AddTableFormula(row, col, formula);
}

void TVirtualReader::Deliver(std::int32_t sheet, std::int32_t row, const TCell& cell) {
    Flush(sheet - 1);
    Release(FDropped);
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
    TCell cell = FPending;
    FHasPending = false;
    FPending = TCell();
    TCellValue value;
    if (FCells) FCells->CellValue(cell, FPendingRow - 1, value);
    FArgs.Cell = TVirtualCellValue{FPendingSheet, FPendingRow, cell.GetCol() + 1, std::move(value), cell.GetXF()};
    FArgs.Stop = false;
    if (sheetIndex + 1 != FLastReportedSheet) FArgs.SheetName = SheetNameAt(sheetIndex);
    FLastReportedSheet = FPendingSheet;
    try {
        FEvents.VirtualCellRead(FArgs);
    } catch (...) {
        Release(cell);
        throw;
    }
    FNextSheet = FArgs.SheetName;
    if (FArgs.Stop) {
        FCancelled = true;
        if (FNextSheet.empty()) FFinished = true;
    }
    Release(cell);
}

} // namespace sorvelin::engine
