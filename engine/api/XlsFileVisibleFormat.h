#pragma once
// The look a cell shows, as a reader of the file shows it: the cell's format
// under the style of the table that holds it and the conditional formats whose
// rules hold for it.
#include <cstdint>

#include "engine/formats/DvrFormat.h"

namespace sorvelin::engine {

class TXlsFile;

// The format the cell (1-based) of the file's active sheet shows, from the base format (the
// cell's own, usually): with withTables, the style of the table holding it first; then the
// conditional formats whose rules hold for the cell, the rule of highest precedence winning and a
// rule that stops the others stopping them. Rules that rank or compare the whole range (top and
// bottom, averages, duplicates) look at the used cells of their ranges; a colour scale gives a solid
// fill of its blended colour; data bars and icons are drawn over the cell and change nothing here.
TDvrFormat GetCellVisibleFormat(TXlsFile& file, std::int32_t row, std::int32_t col, const TDvrFormat& baseFormat,
                                bool withTables);

} // namespace sorvelin::engine
