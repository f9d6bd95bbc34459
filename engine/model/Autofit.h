#pragma once
// Row heights and column widths set from what the cells need ("autofit").
// Measuring displayed text is the platform's: an IAutofitMeasurer answers the
// size one cell needs and lists the blocks of cells spanning several rows or
// columns; this code chooses rows and columns, applies the options and limits,
// and spreads what merged blocks need over their rows or columns.
#include "engine/foundation/AutofitOptions.h"
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

class TCellList;
class TColInfoList;

// A block of cells spanning several rows (or columns), 0-based inclusive, and
// the size it needs in all.
struct TMultipleCellAutofit {
    std::int32_t First = 0;
    std::int32_t Last = 0;
    std::int32_t Needed = 0;
};

class IAutofitMeasurer {
public:
    virtual ~IAutofitMeasurer() = default;
    // Twips an empty text needs in the row's format.
    virtual std::int32_t EmptyRowHeight(std::int32_t row, std::int32_t rowXF) = 0;
    // Twips (rows) or 1/256 characters (columns) the cell's displayed text
    // needs, 0-based; -1 when the text is empty or the cell spans several rows
    // or columns (the measurer then keeps it for MultipleCells).
    virtual std::int32_t CellHeight(std::int32_t row, std::int32_t col, std::int32_t xf) = 0;
    virtual std::int32_t CellWidth(std::int32_t row, std::int32_t col, std::int32_t xf, bool ignoreStrings) = 0;
    // The blocks met while measuring.
    virtual std::vector<TMultipleCellAutofit> MultipleCells() = 0;
};

// The stored size for a measured one: factor, added size, maximum, minimum
// (negative limits take the current size), then the cap.
std::int32_t ApplyAutofitLimits(std::int32_t measured, std::int32_t current, const TAutofitOptions& options,
                                std::int32_t cap);
// The position (0-based within a block of count) that takes all of the missing
// size in modes 1..10; ParameterOutOfRange for a value that is no mode.
std::int32_t GetMergedAutofitTarget(std::int32_t mode, std::int32_t count);

// Rows first..last that have a ROW record (automatic height unless
// includeCustom); cells of columns firstCol..lastCol (lastCol negative: all).
// flaggedOnly: only rows flagged for autofit, each sized with its own stored
// options over the call's; a row with flag 2 alone is measured for its merged
// cells but keeps its height.
void AutofitRows(TCellList& cells, IAutofitMeasurer& measurer, std::int32_t firstRow, std::int32_t lastRow,
                 std::int32_t firstCol, std::int32_t lastCol, const TAutofitOptions& options, bool includeCustom,
                 bool flaggedOnly = false);
// Columns first..last over rows firstRow..lastRow (lastRow negative: all rows);
// flaggedOnly as for rows, with the columns' autofit settings.
void AutofitCols(TCellList& cells, TColInfoList& columns, IAutofitMeasurer& measurer, std::int32_t firstCol,
                 std::int32_t lastCol, std::int32_t firstRow, std::int32_t lastRow, const TAutofitOptions& options,
                 bool ignoreStrings, bool flaggedOnly = false);

} // namespace sorvelin::engine
