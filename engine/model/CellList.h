#pragma once
// The cells of one sheet: every value, formula and cell format, and every
// row's ROW record. Rows are packed slot arrays sorted by column (see
// TBaseRowColRecordList); finite numbers live in the slot, text lives in the
// workbook's shared string table, blanks share one record. The
// loaders fill it record by record, the workbook object reads and writes it
// cell by cell, and the BIFF8 writer saves it as DIMENSIONS and row blocks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellRowAndCol.h"
#include "engine/foundation/CellValue.h"
#include "engine/model/BaseRowColList.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

class ICellWorkbook;
class IDeletedRanges;
class IVirtualReader;
class IXFMap;
class TMulRecord;
class TRowRecord;
class TWorkbookGlobals;

// What the cell list asks of the sheet it belongs to: the column formats
// (the default format of a cell without row format) and the default row height.
class ICellListSheet {
public:
    virtual ~ICellListSheet() = default;
    virtual std::int32_t GetColumnXF(std::int32_t col) = 0;
    virtual std::int32_t GetDefaultRowHeight() = 0;
    // What else of the sheet counts in its dimensions (notes, merged cells,
    // formatted columns): Left is -1 while no column is known, Right one past the last.
    virtual void ExtendDimensions(TXlsCellRange&) {}
};

// How a range copy treats each cell.
namespace TRangeCopyMode {
constexpr std::int32_t All = 0;
constexpr std::int32_t OnlyFormulas = 1;
constexpr std::int32_t None = 2;
constexpr std::int32_t OnlyFormulasAndNoObjects = 3;
constexpr std::int32_t AllIncludingDontMoveAndSizeObjects = 4;
constexpr std::int32_t Formats = 5;
} // namespace TRangeCopyMode

// What formula tokens and savers ask of a cell list: the array and table data of a cell.
class ICellList {
public:
    virtual ~ICellList() = default;
    virtual bool TryGetArrayRecord(std::int32_t row, std::int32_t col, TArrayRecord*& record) = 0;
    virtual bool TryGetTableRecord(std::int32_t row, std::int32_t col, TTableRecord*& record) = 0;
    virtual TParsedTokenList* GetArrayTokens(std::int32_t row, std::int32_t col) = 0;
    virtual TTableRecord* GetTableRecord(std::int32_t row, std::int32_t col) = 0;
    virtual TWorkbookGlobals* GetGlobals() = 0;
};

class TCellList : public TBaseRowColList, public ICellList {
public:
    // Neither the globals nor the sheet are owned; without a sheet the list
    // stands alone (default row height 255, column formats 0).
    explicit TCellList(TWorkbookGlobals* globals, ICellListSheet* sheet = nullptr);
    ~TCellList() override;

    TCellAndRowRecordList* GetRowList(std::int32_t row) const {
        return static_cast<TCellAndRowRecordList*>(TryGetRow(row));
    }
    TFormulaCache& GetFormulaCache() { return FFormulas; }
    TWorkbookGlobals* GetGlobals() override { return FGlobals; }
    bool GetDates1904() const;
    bool IsMacroSheet = false;

    // ---- row container ----
    std::unique_ptr<TBaseRowColRecordList> NewRowList(std::int32_t capacity) override;
    void Clear() override;
    // DIMENSIONS, then the rows in blocks of 32: the block's ROW records, then its cells.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) override;
    // Rows in blocks of 32: the block's ROW records, then its cells; rows past Pocket Excel's are not written.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;
    std::int64_t TotalSize() override;
    std::int64_t TotalRangeSize(const TXlsCellRange& range) override;
    // Keeps the keep-together level of the row above whole rows about to go.
    void DeleteRows(std::int32_t first, std::int32_t count) override;
    // Every formula of the sheet follows the change.
    void AdjustEntriesForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                const TSheetInfo* sheetInfo) override;
    void AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo) override;

    // ---- loading ----
    void AddRecord(const TCell& cell, std::int32_t row) { AddRecordEx(cell, row, false); }
    // With mergeFormulas a value cell arriving on a formula becomes its cached result.
    // With a virtual reader attached the cell goes to the reader instead.
    // noFormula: the caller knows the cell holds no formula (see AddOrReplace).
    void AddRecordEx(const TCell& cell, std::int32_t row, bool mergeFormulas, bool noFormula = false);
    // A cell known to hold no formula, read in file order: cells that go on
    // the row read last, right of its cells, are appended at once.
    void AddLoadedCell(const TCell& cell, std::int32_t row) {
        if (row == FLastRow && !FVirtualReader)
            if (TBaseRowColRecordList* list = TryGetRow(row); list && list->AppendInRoom(cell)) return;
        AddRecordEx(cell, row, false, true);
    }
    // The row the load added cells to last takes no more: its slots are trimmed to its cells now
    // rather than when a cell of another row comes, so that a row handed to another thread as read
    // to the end is never moved afterwards.
    void EndLoadedRow();
    // Virtual mode: cells are streamed to the reader (not owned; null ends it).
    void SetVirtualReader(IVirtualReader* reader) { FVirtualReader = reader; }
    IVirtualReader* GetVirtualReader() const { return FVirtualReader; }
    void AddVirtualRecord(const TCell& cell, std::int32_t row, bool mergeFormulas);
    // The value of a cell of this list's sheet at the 0-based row, stored or not (a formula with its text).
    void CellValue(const TCell& cell, std::int32_t row, TCellValue& value) { CellValue(cell, row, value, *this); }
    // blocks: where the formula finds the array or table its cell belongs to.
    void CellValue(const TCell& cell, std::int32_t row, TCellValue& value, ICellList& blocks);
    void MergeIntoFormula(const TCell& cell, TCellAndRowRecordList& rowList);
    // A second ROW record for a row is dropped.
    void AddRowRecord(std::int32_t row, std::unique_ptr<TRowRecord> record);
    void AddMultipleCells(TMulRecord& record, const IXFMap* xfMap);
    void MoveAllRowsFrom(TCellList& other);

    // ---- values (0-based) ----
    // index >= 0 addresses the cell by its position in the row instead of its column.
    void GetValue(std::int32_t row, std::int32_t col, std::int32_t index, std::int32_t& xf, TCellValue& value);
    std::int32_t GetCellXF(std::int32_t row, std::int32_t col, std::int32_t index);
    TCell GetCell(std::int32_t row, std::int32_t col) const;
    // tokens, when given, make a formula and are taken over.
    void SetValue(std::int32_t row, std::int32_t col, std::unique_ptr<TParsedTokenList> tokens, std::int32_t xf,
                  const TCellValue& value);
    void SetValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value);
    void SetString(std::int32_t row, std::int32_t col, std::int32_t xf, const std::u16string& text);
    void SetRichString(std::int32_t row, std::int32_t col, std::int32_t xf, const TRichString& text);
    void SetNumberValue(std::int32_t row, std::int32_t col, std::int32_t xf, double number);
    // SetValue, recognising data-table and array formula texts over the formula's span.
    void AssignValue(std::int32_t row, std::int32_t col, std::int32_t xf, const TCellValue& value);
    void SetArrayFormula(std::int32_t row, std::int32_t col, std::int32_t xf, const TFormula& formula);
    // rowInput and colInput are 0-based; a cleared address is no input.
    void SetTableFormula(const TXlsCellRange& range, const TCellAddress& rowInput, std::int32_t xf,
                         const TCellAddress& colInput);
    static std::int32_t GetTableOptions(const TCellAddress& rowInput, const TCellAddress& colInput, TCellAddress& first,
                                        TCellAddress& second);
    void SetCellXF(std::int32_t row, std::int32_t col, std::int32_t xf);
    void ClearCell(std::int32_t row, std::int32_t col);
    TParsedTokenList* GetFormulaTokens(std::int32_t row, std::int32_t col) const;
    // 1-based results; the null range when the cell has no table.
    void GetTableInfo(std::int32_t row, std::int32_t col, TXlsCellRange& range, TCellAddress& rowInput,
                      TCellAddress& colInput) const;
    std::vector<TCellAddress> GetDataTableFormulas() const;
    std::int32_t GetColCount() const;
    void GetDimensions(TXlsCellRange& range);

    // ---- copying ----
    // block (0-based), when given, is the source block the cell is copied with: a structured reference
    // of the copy names the copy of its table made from that block.
    void CopyCell(TCellList& source, std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow,
                  std::int32_t destCol, std::int32_t copyMode, const TSheetInfo* sheetInfo,
                  const TXlsCellRange* block = nullptr);
    void CopyCellFormat(TCellList& source, std::int32_t sourceRow, std::int32_t sourceCol, std::int32_t destRow,
                        std::int32_t destCol);
    // The XF of the source workbook as an XF of the destination.
    static void CopyXF(TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals, std::int32_t xf,
                       std::int32_t& newXF);
    // Rewrites the 16-bit font index at the offset of run bytes for the destination workbook.
    static void CopyRunFont(std::int32_t offset, TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                            TBytes& runs);

    // ---- rows ----
    bool HasRowRecord(std::int32_t row) const;
    TRowRecord& EnsureRowRecord(std::int32_t row);
    std::unique_ptr<TRowRecord> NewRowRecord() const;
    std::int32_t GetDefaultRowHeight() const;
    void EnsureRowRecordsFrom(std::int32_t row);
    TRowRecord* GetRowRecord(std::int32_t row) const;
    std::int32_t GetRowOptions(std::int32_t row) const;
    void SetRowOptions(std::int32_t row, std::int32_t options);
    std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) const;
    void SetRowHeight(std::int32_t row, std::int32_t height);
    void SetAutoRowHeight(std::int32_t row, bool autoHeight);
    bool IsAutoRowHeight(std::int32_t row) const;
    void CollapseRows(std::int32_t row, std::int32_t level, std::int32_t mode, bool collapse);
    // The largest outline level of any row: what the GUTS record takes.
    std::int32_t GetMaxOutlineLevel() const;
    void SetRowAutofitOptions(std::int32_t row, bool on, bool which, std::int32_t maximum, std::int32_t minimum,
                              std::int32_t added, double factor);
    bool GetRowAutofitFlag(std::int32_t row) const;
    void SetKeepRowsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool replace);
    std::int32_t GetKeepRowsTogether(std::int32_t row) const;
    bool HasKeepRowsTogether() const;
    // Before saving: rows with cells get ROW records; cell-less rows whose ROW
    // record says nothing beyond the defaults lose it (the last row entirely).
    void FixRowRecords(std::int32_t defaultHeight, std::int32_t defaultOptions);
    // Every formula and array formula: sheet references follow inserted or copied
    // sheets, structured references a renamed table, names a deletion of names.
    void ArrangeInsertSheets(const TSheetInfo* sheetInfo);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    void UpdateDeletedRanges(IDeletedRanges& deleted);
    // References to a table about to be deleted become the cells they cover (#REF! where none).
    void ReplaceDeletedTableRefs(IFormulaWorkbook* workbook, std::u16string_view table);

    // ---- statistics over 1-based ranges ----
    void RangeStatistics(const std::vector<TXlsCellRange>& ranges, double& min, double& max, double& sum,
                         std::int64_t& count) const;
    // Sums the numbers of the ranges (a formula by its cached result), appending each
    // to numbers when given. With duplicates given, every non-empty value seen before
    // (texts ignoring case) adds its 0-based cell, and the first time the first cell too.
    void SumRanges(const std::vector<TXlsCellRange>& ranges, std::vector<double>* numbers, double& sum,
                   std::vector<TCellRowAndCol>* duplicates);

    // ---- ICellList ----
    bool TryGetArrayRecord(std::int32_t row, std::int32_t col, TArrayRecord*& record) override;
    bool TryGetTableRecord(std::int32_t row, std::int32_t col, TTableRecord*& record) override;
    TParsedTokenList* GetArrayTokens(std::int32_t row, std::int32_t col) override;
    TTableRecord* GetTableRecord(std::int32_t row, std::int32_t col) override;

protected:
    void ArrangeMovedEntry(const TCell& cell, std::int32_t sourceRow, const TXlsCellRange& range, std::int32_t newRow,
                           std::int32_t newCol, const TSheetInfo* sheetInfo) override;

private:
    // The ARRAY formula and TABLE block of a formula cell at (row, col) before the move.
    void ArrangeBlockForMove(const TCell& cell, std::int32_t row, std::int32_t col, const TXlsCellRange& range,
                             std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo);
    template <class Action> void ForEachFormulaTokens(Action action);
    ICellWorkbook* WorkbookObject() const;
    IValueWorkbook* FontContext() const;
    static void CheckRowCol(std::int32_t row, std::int32_t col);
    std::int32_t GetDefaultFormat(std::int32_t row, std::int32_t col) const;
    TCellAndRowRecordList& EnsureRowList(std::int32_t row);
    TFormulaRecord* FormulaAt(std::int32_t row, std::int32_t col) const;
    // The cell slot of a value: numbers that fit an RK value inline and texts as their shared
    // string, with no record made and freed; the empty slot for a value that makes no cell.
    TCell CreateValueCell(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf,
                          std::int32_t defaultXF);
    // The record of a value that is neither empty nor a text (which CreateValueCell stores itself).
    TRecordPtr CreateValueRecord(std::int32_t row, std::int32_t col, const TCellValue& value);
    std::unique_ptr<TFormulaRecord> CreateFormulaRecord(std::unique_ptr<TParsedTokenList> tokens,
                                                        const TSingleFormulaValue& result);
    // Stores the record with the XF (resolved as SetValue does); null removes the cell.
    void StoreRecord(std::int32_t row, std::int32_t col, std::int32_t xf, TRecordPtr record, bool haveRecordFactory,
                     const TCellValue* value);
    bool IsDataTableText(const std::u16string& text, TCellAddress& first, TCellAddress& second) const;
    // Saving and sizing share one walk; without a stream only bytes are counted.
    std::int64_t SaveOrSize(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range);
    // The columns of the cells of a 16-row group, which its ROW records carry.
    struct TGroupSpan {
        std::int32_t FirstCol = 0;
        std::int32_t LastColPlus1 = 0;
    };
    void ComputeDimensions(TXlsCellRange& dims, std::vector<TGroupSpan>* groupSpans);

    TWorkbookGlobals* FGlobals;
    ICellListSheet* FSheet;
    std::int32_t FLastRow = -1;
    TFormulaCache FFormulas;
    IVirtualReader* FVirtualReader = nullptr;
};

} // namespace sorvelin::engine
