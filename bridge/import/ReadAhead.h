#pragma once
// The cells of the sheet a workbook opens on, read while the rest of the workbook still is.
#include <cstdint>
#include <vector>

#include "bridge/GridExcelImport.h"
#include "bridge/import/ReadValues.h"
#include "engine/api/RowsReadAhead.h"
#include "grid/StringGrid.h"

namespace sorvelin::bridge {

// A formula cell taken with the result the file stores (1-based row and column); its number, when
// the result is one.
using TTakenFormula = engine::TRowsReadAhead::TTakenFormula;

struct TGridExcelImport::TEarlyCells {
    grid::TStringGrid Grid; // only its cells count
    int32_t Sheet = 0;      // 1-based
    bool Dates1904 = false, HideZeros = false;
    // The last row and column holding a cell taken (1-based, 0 for none).
    int32_t LastRow = 0, LastCol = 0;
    // The import's widths stand for every text of the grid.
    bool Measured = false;
    // Formula cells taken with the results the file stores in a workbook that calculates once
    // read: the import shows their new results instead.
    std::vector<TTakenFormula> Formulas;
    // The cells' values, recorded as they were read.
    TReadValues Values;
};

} // namespace sorvelin::bridge
