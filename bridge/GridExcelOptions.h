#pragma once
// What the workbook-to-grid import and the grid-to-workbook export share: where the
// sheet's cells meet the grid's, and the progress they report.
#include <cstdint>
#include <functional>

namespace sorvelin::bridge {

// Where the grid and the sheet meet: grid cell (GridStartCol, GridStartRow) pairs with
// sheet cell (XlsStartCol, XlsStartRow); grid positions are 0-based and count the fixed
// rows and columns, sheet ones are 1-based.
class TLocationOptions {
public:
    int32_t GridStartRow() const { return FGridStartRow; }
    int32_t GridStartCol() const { return FGridStartCol; }
    int32_t XlsStartRow() const { return FXlsStartRow; }
    int32_t XlsStartCol() const { return FXlsStartCol; }
    // A negative grid start becomes 1 (0 stays 0); a sheet start below 1 becomes 1.
    void SetGridStartRow(int32_t value) { FGridStartRow = value < 0 ? 1 : value; }
    void SetGridStartCol(int32_t value) { FGridStartCol = value < 0 ? 1 : value; }
    void SetXlsStartRow(int32_t value) { FXlsStartRow = value <= 0 ? 1 : value; }
    void SetXlsStartCol(int32_t value) { FXlsStartCol = value <= 0 ? 1 : value; }
    void Assign(const TLocationOptions& source) { *this = source; }

    // Sheet row or column to grid row or column; an overflow raises the engine's overflow error.
    int32_t GridRow(int32_t xlsRow) const;
    int32_t GridCol(int32_t xlsCol) const;
    // Grid row or column to sheet row or column.
    int32_t XlsRow(int32_t gridRow) const;
    int32_t XlsCol(int32_t gridCol) const;

private:
    int32_t FGridStartRow = 1;
    int32_t FGridStartCol = 1;
    int32_t FXlsStartRow = 1;
    int32_t FXlsStartCol = 1;
};

struct TExportProgressEventArgs {
    int32_t FSheetNum = 0; // 1-based sheet being processed
    int32_t FSheetTot = 0; // sheets of the run
    int32_t FRowNum = 0;   // position inside the sheet, from 0
    int32_t FRowTot = 0;   // last position of the sheet

    static TExportProgressEventArgs Create(int32_t aSheetNum, int32_t aSheetTot, int32_t aRowNum, int32_t aRowTot) {
        return {aSheetNum, aSheetTot, aRowNum, aRowTot};
    }
};

// (sender, arguments); the sender is the import or export component itself.
using TExportProgressEvent = std::function<void(void* sender, TExportProgressEventArgs& args)>;

} // namespace sorvelin::bridge
