#pragma once
// Tables' AutoFilters as sheet AutoFilters for the length of an xls save.
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

class TSheet;
class TSheetList;
class TWorkbookGlobals;

// For an xls save, which has no tables: while the save runs, the AutoFilter of a sheet's first
// filtered table is the sheet's AutoFilter (AUTOFILTERINFO and the filter-database name; xls keeps
// one per sheet, so a sheet with a filter of its own keeps that one). Undone when the save is done,
// so that tables and sheet filters of the model stay apart.
class TTableFiltersForXls {
public:
    TTableFiltersForXls(TSheetList& sheets, TWorkbookGlobals& globals);
    ~TTableFiltersForXls();
    TTableFiltersForXls(const TTableFiltersForXls&) = delete;
    TTableFiltersForXls& operator=(const TTableFiltersForXls&) = delete;

private:
    struct TAdded {
        TSheet* Sheet = nullptr;
        std::int32_t SheetIndex = 0;
        // The filter-database name the sheet had before (a filter once removed leaves it), to put back.
        bool HadName = false;
        bool OldFilterMode = false;
        std::int32_t OldOptions = 0, OldTokenSize = 0;
        std::vector<std::uint8_t> OldFormula;
    };
    TWorkbookGlobals& FGlobals;
    std::vector<TAdded> FAdded;
};

} // namespace sorvelin::engine
