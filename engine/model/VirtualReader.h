#pragma once
// Virtual-mode reading: the cells a loader produces go one by one to the
// workbook object's read event and are dropped; the handler chooses which
// sheet comes next and may stop a sheet or the whole reading.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/XlsCellRange.h"
#include "engine/model/Cell.h"
#include "engine/model/CellList.h"
#include "engine/model/VirtualCellEvents.h"

namespace sorvelin::engine {

class TFormulaRecord;
class TWorkbookGlobals;

// Where the reader's events go: the workbook object.
class IVirtualCellEvents {
public:
    virtual ~IVirtualCellEvents() = default;
    virtual void VirtualCellStartReading(TVirtualCellStartReadingEventArgs& e) = 0;
    virtual void VirtualCellRead(TVirtualCellReadEventArgs& e) = 0;
};

// The formulas with ARRAY or TABLE records of the sheet being read, kept by
// their cell after the cell itself is reported: later cells point into them.
class TVirtualCellList : public TDevuRerObject, public ICellList {
public:
    explicit TVirtualCellList(TWorkbookGlobals& globals) : FGlobals(globals) {}
    ~TVirtualCellList() override;
    // The formula becomes the list's to free.
    void AddArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula);
    void AddTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula);
    bool Contains(std::int32_t row, std::int32_t col) const;
    bool Owns(const TFormulaRecord* formula) const;
    void Clear();

    // ICellList: the array and table data of the formulas kept; none for other cells.
    bool TryGetArrayRecord(std::int32_t row, std::int32_t col, TArrayRecord*& record) override;
    bool TryGetTableRecord(std::int32_t row, std::int32_t col, TTableRecord*& record) override;
    TParsedTokenList* GetArrayTokens(std::int32_t row, std::int32_t col) override;
    TTableRecord* GetTableRecord(std::int32_t row, std::int32_t col) override;
    TWorkbookGlobals* GetGlobals() override { return &FGlobals; }

    // The array or table formula kept at the cell, or null.
    const TFormulaRecord* Find(std::int32_t row, std::int32_t col) const;

private:
    TWorkbookGlobals& FGlobals;
    std::map<std::pair<std::int32_t, std::int32_t>, const TFormulaRecord*> FArrays;
    std::map<std::pair<std::int32_t, std::int32_t>, const TFormulaRecord*> FTables;
    // Formulas a later one of the same cell took the place of (a damaged file repeats a cell): still
    // owned here, and freed with the others.
    std::vector<const TFormulaRecord*> FReplaced;
};

class TVirtualReader : public IVirtualReader, private IVirtualSheetNames {
public:
    TVirtualReader(IVirtualCellEvents& events, TWorkbookGlobals& globals);
    ~TVirtualReader() override;

    // After the workbook globals: the start event chooses the first sheet.
    void StartReading();
    // The sheet whose cells come next (its list computes their values); the cancel is cleared.
    void BeginSheet(TCellList& cells, std::int32_t sheetNumber);
    // Reports the held cell; sheetIndex (0-based) names the sheet proposed to read next.
    void Flush(std::int32_t sheetIndex);
    // Empties the formula list, and frees a cell dropped after a cancel.
    void Clear();
    bool ReadingStopped() const { return FFinished || FCancelled; }
    bool Finished() const { return FFinished; }
    const std::u16string& NextSheet() const { return FNextSheet; }

    // IVirtualReader
    std::unique_ptr<TFormulaRecord> TakePendingFormula(std::int32_t row, std::int32_t col) override;
    void RegisterArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) override;
    void RegisterTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) override;
    std::int32_t GetSheetObjectCount() override { return FSheetNumber; }
    void Deliver(std::int32_t sheet, std::int32_t row, const TCell& cell) override;
    bool IsVirtual() const override { return ReadingStopped(); }

private:
    std::int32_t GetSheetCount() override;
    std::u16string GetSheetName(std::int32_t sheet) override;
    void BuildSheetNames();
    std::u16string SheetNameAt(std::int32_t index) const;
    void Release(TCell& cell);
    // A formula that an ARRAY or TABLE record completes is kept once it is complete,
    // that is when it is reported or when a later cell of the sheet arrives.
    void KeepBlock(const TCell& cell, std::int32_t row);
    void KeepBlock(const TFormulaRecord& formula, std::int32_t row, std::int32_t col);

    IVirtualCellEvents& FEvents;
    TWorkbookGlobals& FGlobals;
    TVirtualCellReadEventArgs FArgs;
    bool FNamesBuilt = false;
    std::vector<std::u16string> FSheetNames;
    TCellList* FCells = nullptr;
    std::int32_t FSheetNumber = 0;
    bool FHasPending = false;
    std::int32_t FPendingSheet = 0;
    std::int32_t FPendingRow = 0;
    TCell FPending;
    // A cell dropped after a cancel lives until the next one: the loader may still finish it.
    TCell FDropped;
    std::int32_t FLastReportedSheet = -1;
    std::u16string FNextSheet;
    bool FFinished = false;
    bool FCancelled = false;
    TVirtualCellList FFormulas;
    // The array formulas whose ranges the cells still to come may lie in, by their range.
    struct TArrayBlock {
        TXlsCellRange Range;
        std::int32_t Row = 0;
        std::int32_t Col = 0;
        const TFormulaRecord* Formula = nullptr;
    };
    std::vector<TArrayBlock> FArrayBlocks;
};

} // namespace sorvelin::engine
