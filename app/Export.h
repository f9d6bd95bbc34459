#pragma once
// Column descriptions of the output grid: built by the merge, read by the export dialog.
#include <cstdint>
#include <string>
#include <vector>

#include "grid/StringGrid.h"

namespace sorvelin::app {

struct tyColum {
    std::u16string Title;      // the column's header text (row 0 of the output grid)
    std::u16string FieldDescr; // the field description offered for XML export
    bool Hidden = false;
    grid::TAlignment HAlign = grid::TAlignment::taLeftJustify;
    // Length in UTF-16 code units of the longest non-empty text below the header; 0 when none.
    int32_t TextMaxWidth = 0;
};

// Indexed from 0 by output column.
using tyColums = std::vector<tyColum>;

} // namespace sorvelin::app
