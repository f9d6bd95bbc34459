#pragma once
// What a protected workbook or sheet locks, and what stays allowed.
#include <cstdint>

namespace sorvelin::engine {

struct TWorkbookProtectionOptions {
    bool Window = false;    // the windows' size and position
    bool Structure = false; // sheets inserted, deleted, moved or renamed
    bool operator==(const TWorkbookProtectionOptions&) const = default;
};

// The first three say what is protected; the others what stays allowed while it is.
struct TSheetProtectionOptions {
    bool Contents = false;
    bool Objects = false;
    bool Scenarios = false;
    bool CellFormatting = false;
    bool ColumnFormatting = false;
    bool RowFormatting = false;
    bool InsertColumns = false;
    bool InsertRows = false;
    bool InsertHyperlinks = false;
    bool DeleteColumns = false;
    bool DeleteRows = false;
    bool SelectLockedCells = false;
    bool SortCellRange = false;
    bool EditAutoFilters = false;
    bool EditPivotTables = false;
    bool SelectUnlockedCells = false;
    bool operator==(const TSheetProtectionOptions&) const = default;
};

} // namespace sorvelin::engine
