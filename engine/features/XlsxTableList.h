#pragma once
// The tables of a sheet (TXlsxTableList) and the workbook's register of table
// names (TXlsxTableCache): a table name is unique across the workbook, ignoring
// case, and formulas find tables by name alone. TSheetTables and
// TWorkbookTables are what the sheet and the workbook globals hold: the tables,
// pivot tables and timelines of a sheet, and the table names and pivot caches
// of the workbook.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/features/XlsxPivot.h"
#include "engine/features/XlsxTable.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/model/TableHooks.h"

namespace sorvelin::engine {

// Whether a text is taken by something outside the register (a defined name).
using TTableNameChecker = std::function<bool(std::u16string_view)>;

class TXlsxTableCache : public TDevuRerObject {
public:
    // A name in neither the register nor the checker: a taken "Table1" gives the number after the
    // highest of its kind ("Table4" beside Table1 and Table3), a name only the checker takes gets a
    // digit ("Data1").
    std::u16string GetUniqueName(std::u16string_view name, const TTableNameChecker& checker) const;
    std::int32_t NextId() { return ++MaxId; }
    // Makes the table's DisplayName unique, sets Name to it and registers it.
    void Add(TXlsxTable& table, const TTableNameChecker& checker);
    // The engine's list-index error for a name not registered.
    void Remove(std::u16string_view name);
    bool Contains(std::u16string_view name) const;
    TXlsxTable* TryGet(std::u16string_view name) const;
    // TableNotFound for an unknown name.
    const TGuid& GetTableSheetGuid(std::u16string_view name) const;
    // TableNotFound for an unknown old name; newName comes back made unique.
    void Rename(std::u16string_view oldName, std::u16string& newName, const TTableNameChecker& checker);
    std::int32_t Count() const { return static_cast<std::int32_t>(FTables.size()); }

    std::int32_t MaxId = 0;

private:
    // Keyed by the lower-cased name.
    std::map<std::u16string, TXlsxTable*> FTables;
};

class TXlsxTableList : public TDevuRerObject {
public:
    void Add(std::unique_ptr<TXlsxTable> table) { FTables.push_back(std::move(table)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FTables.size()); }
    // The engine's list-index error outside the list.
    TXlsxTable& GetItem(std::int32_t index) const;
    TXlsxTable* Last() const { return FTables.empty() ? nullptr : FTables.back().get(); }
    // The first table, in list order, that holds the 0-based cell; null when none.
    TXlsxTable* GetTableAtCell(std::int32_t row, std::int32_t col) const;
    std::u16string GetTableNameAtCell(std::int32_t row, std::int32_t col) const;
    void ClearAndUnregister(TXlsxTableCache& cache);
    void DeleteAt(std::int32_t index, TXlsxTableCache& cache);
    // TableNotFound when no table has that display name.
    void DeleteByName(std::u16string_view name, TXlsxTableCache& cache);
    void SetNames(std::u16string_view oldName, std::u16string_view newName);
    // TableNameInvalid for an invalid new name (unless only its letter case changes).
    void Rename(std::u16string_view oldName, std::u16string& newName, const TTableNameChecker& checker,
                TXlsxTableCache& cache);
    std::u16string MapCopiedName(std::u16string_view name) const;
    // The same among the tables whose top-left cell lies in the 0-based range.
    std::u16string MapCopiedNameInRange(std::u16string_view name, const TXlsCellRange& range) const;
    // Cells were inserted, or copied, or both (insert modes 0 and 1 only copy; copy mode 2 copies
    // nothing): tables lying inside the source range get a copy at each copy of it, registered under a
    // unique name, and the tables present before move and resize for what was inserted.
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCopies, std::int32_t colCopies, std::int32_t copyMode,
                            std::int32_t insertMode, TXlsxTableCache* cache, const TTableNameChecker& checker,
                            const TGuid& sheetGuid);
    // The copies InsertAndCopyRange makes, of the tables that lay wholly inside the source when they had
    // the ranges was gives in list order (taken before an insertion that moved some of them on and left
    // others): each copy lands where it would have from there. No table moves.
    void CopyTablesAsTheyWere(const std::vector<TXlsCellRange>& was, const TXlsCellRange& source, std::int32_t destRow,
                              std::int32_t destCol, std::int32_t rowCopies, std::int32_t colCopies,
                              std::int32_t copyMode, std::int32_t insertMode, TXlsxTableCache* cache,
                              const TTableNameChecker& checker, const TGuid& sheetGuid);
    // The tables' ranges (0-based) in list order.
    std::vector<TXlsCellRange> Ranges() const;
    // Takes the tables lying wholly inside the range out of the list; they stay registered.
    std::vector<std::unique_ptr<TXlsxTable>> TakeInside(const TXlsCellRange& range);
    // Tables lying wholly inside a deleted block are deleted; the others move and resize.
    void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                            TXlsxTableCache* cache);
    void UpdateDeletedNames(IDeletedRanges& deleted);

private:
    // The copies of the table, which stood at was, for the copies of the source (InsertAndCopyRange).
    void CopyTable(const TXlsxTable& table, const TXlsCellRange& was, const TXlsCellRange& source, std::int32_t destRow,
                   std::int32_t destCol, std::int32_t rowCopies, std::int32_t colCopies, std::int32_t insertMode,
                   TXlsxTableCache* cache, const TTableNameChecker& checker, const TGuid& sheetGuid,
                   std::vector<std::unique_ptr<TXlsxTable>>& copies) const;

    std::vector<std::unique_ptr<TXlsxTable>> FTables;
};

class TWorkbookTables : public IWorkbookTables {
public:
    TXlsxTableCache Cache;
    TXlsxPivotCacheList PivotCaches;
    // The caches the workbook extLst's 2010 and 2013 pivot cache lists name.
    TXlsxPivotCacheList PivotCaches2010;
    TXlsxPivotCacheList PivotCaches2013;
    // Slicer caches of the workbook extLst's 2010 and 2013 lists and its timeline caches:
    // each the XML of its part as read, written back as its own part.
    std::vector<std::u16string> SlicerCaches2010;
    std::vector<std::u16string> SlicerCaches2013;
    std::vector<std::u16string> TimelineCaches;

    bool ContainsTable(std::u16string_view name) const override { return Cache.Contains(name); }
    bool IsTableOnSheet(std::u16string_view name, const TGuid& sheet) const override {
        const TXlsxTable* table = Cache.TryGet(name);
        return table && table->SheetGuid == sheet;
    }
    void ArrangeInsertRange(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t rowCount,
                            std::int32_t colCount) override;
    void ArrangeMoveRange(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t row,
                          std::int32_t col) override;
    void RenameSheet(std::u16string_view oldName, std::u16string_view newName) override;
    // A defined name was renamed: the caches taking their data from it follow.
    void RenameName(std::u16string_view oldName, std::u16string_view newName);
    // While the names formulas use are collected: those the caches take their data from count.
    void UpdateDeletedRanges(TDeletedRanges& deleted);
};

class TSheetTables : public ISheetTables, public ICopiedTableLookup {
public:
    explicit TSheetTables(TWorkbookTables* workbook) : Workbook(workbook) {}

    TWorkbookTables* Workbook; // not owned
    TXlsxTableList Tables;
    TXlsxPivotTableList PivotTables;
    TTimelineList Timelines;
    // The sheet's slicer parts as read, by the list of the sheet's extLst (2010 or 2013) naming them.
    std::vector<std::u16string> Slicers2010;
    std::vector<std::u16string> Slicers2013;
    // Tables SetAsideInside took out, waiting for PutBackMoved.
    std::vector<std::unique_ptr<TXlsxTable>> SetAside;

    void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo& sheetInfo) override;
    void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t row, std::int32_t col,
                          const TSheetInfo& sheetInfo) override;
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCopies, std::int32_t colCopies, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo& sheetInfo) override;
    std::vector<TXlsCellRange> TableRanges() const override { return Tables.Ranges(); }
    void SetAsideInside(const TXlsCellRange& range) override;
    void PutBackMoved(std::int32_t rowOffset, std::int32_t colOffset) override;
    std::vector<TXlsCellRange> FilteredRanges() const override;
    void CopyTablesAsTheyWere(const std::vector<TXlsCellRange>& was, const TXlsCellRange& source, std::int32_t destRow,
                              std::int32_t destCol, std::int32_t rowCopies, std::int32_t colCopies,
                              std::int32_t copyMode, std::int32_t insertMode, const TSheetInfo& sheetInfo) override;
    void UpdateDeletedNames(IDeletedRanges& deleted) override;
    bool GetCellTableFormat(std::int32_t row, std::int32_t col, const TDvrFormat& cellFormat,
                            const TWorkbookStyles& styles, TDvrFormat& result) const override;
    const ICopiedTableLookup* CopiedTables() const override { return this; }
    std::u16string FindCopiedTable(std::u16string_view sourceName, const TXlsCellRange* within) const override;
    void ForEachCopiedTable(
        const std::function<void(std::u16string_view sourceName, std::u16string_view name)>& action) const override;
    std::unique_ptr<ISheetTables> Clone(const TSheetInfo* sheetInfo) const override;
};

// The workbook's register, made on first use.
TWorkbookTables& EnsureWorkbookTables(std::unique_ptr<IWorkbookTables>& holder);

} // namespace sorvelin::engine
