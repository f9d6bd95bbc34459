#pragma once
// Tables' AutoFilters as sheet AutoFilters for the length of an xls save.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TNameRecord;
class TSheet;
class TSheetList;
class TWorkbookGlobals;

// For an xls save, which has no tables: while the save runs, the AutoFilter of a sheet's first
// filtered table is the sheet's AutoFilter (AUTOFILTERINFO and the filter-database name; xls keeps
// one per sheet, so a sheet with a filter of its own keeps that one). Undone when the save is done,
// or when making them fails part way, so that tables and sheet filters of the model stay apart.
// Undoing allocates nothing and cannot fail: what goes back is made before the filters are set.
class TTableFiltersForXls {
public:
    TTableFiltersForXls(TSheetList& sheets, TWorkbookGlobals& globals);
    ~TTableFiltersForXls();
    TTableFiltersForXls(const TTableFiltersForXls&) = delete;
    TTableFiltersForXls& operator=(const TTableFiltersForXls&) = delete;

    // Takes the sheets' filters away again; the destructor does it when not done before.
    void Restore() noexcept;

private:
    struct TAdded {
        TSheet* Sheet = nullptr;
        std::int32_t SheetIndex = 0;
        // The filter-database name the sheet had before (a filter once removed leaves it), to put back;
        // null when it had none.
        std::unique_ptr<TNameRecord> OldName;
        bool OldFilterMode = false;
    };
    void AddSheets(TSheetList& sheets);
    TWorkbookGlobals& FGlobals;
    std::vector<TAdded> FAdded;
};

} // namespace sorvelin::engine
