#pragma once
// The sheet-tab workbook view: named sheets, one visible grid. Making a sheet
// active moves its cells into the visible grid and keeps the previous sheet's
// cells with that sheet.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/StringGrid.h"

namespace sorvelin::grid {

class TGridWorkbook {
public:
    TGridWorkbook();
    ~TGridWorkbook();

    // The visible grid; it holds the active sheet's cells.
    TStringGrid& Grid() { return *FGrid; }
    const TStringGrid& Grid() const { return *FGrid; }

    int32_t SheetCount() const { return static_cast<int32_t>(FSheets.size()); }
    const std::u16string& SheetName(int32_t index) const;
    void SetSheetName(int32_t index, const std::u16string& name);

    // Appends a sheet and makes it the active one; the visible grid then starts empty
    // (one row, one column, no fixed parts). Returns its index.
    int32_t AddSheet(const std::u16string& name);
    // Removes a sheet and its cells; the active sheet moves to a neighbour.
    void RemoveSheet(int32_t index);

    // A sheet's cells where they are now: the visible grid for the active sheet, else the sheet's
    // own store; reading or changing them leaves the active sheet as it is.
    TStringGrid& SheetGrid(int32_t index);
    const TStringGrid& SheetGrid(int32_t index) const;

    // -1 when there is no sheet.
    int32_t ActiveSheet() const { return FActive; }
    void SetActiveSheet(int32_t index);

    // Called after the active sheet changed.
    std::function<void(TGridWorkbook&)> OnSheetChange;

private:
    struct TSheet {
        std::u16string Name;
        std::unique_ptr<TStringGrid> Stored; // the cells while the sheet is not active
    };
    std::unique_ptr<TStringGrid> FGrid;
    std::vector<TSheet> FSheets;
    int32_t FActive = -1;
};

} // namespace sorvelin::grid
