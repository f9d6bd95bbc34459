#pragma once
// Options shared by the workbook-to-grid import and the grid-to-workbook export.
#include <cstdint>

namespace sorvelin::bridge {

// Where the grid and the sheet meet: grid cell (GridStartCol, GridStartRow) pairs with
// sheet cell (XlsStartCol, XlsStartRow); grid positions are 0-based, sheet ones 1-based.
struct TLocationOptions {
    int32_t GridStartRow = 1;
    int32_t GridStartCol = 1;
    int32_t XlsStartRow = 1;
    int32_t XlsStartCol = 1;
};

} // namespace sorvelin::bridge
