#include "engine/formulas/FormulaBounds.h"

#include "engine/formulas/ArrangeScopes.h"

namespace sorvelin::engine {

void TFormulaBounds::Widen(std::int32_t& first, std::int32_t& last, std::int32_t value) {
    if (value < 0) return;
    if (first < 0 || value < first) first = value;
    if (last < 0 || value > last) last = value;
}

void TFormulaBounds::AddSheets(std::int32_t first, std::int32_t last) {
    if (FirstSheet == AlwaysArrange) return;
    Widen(FirstSheet, LastSheet, first);
    Widen(FirstSheet, LastSheet, last);
}

bool TFormulaBounds::IsAffectedByRange(const TXlsCellRange& range, std::int32_t insSheet, std::int32_t rowCount,
                                       std::int32_t colCount) const {
    // A range moving as one block takes references the shift alone would not reach.
    if (FirstSheet == AlwaysArrange || WholeRangeMoveActive()) return false;
    // References on other sheets never shift.
    if (!HasSheets() || insSheet < FirstSheet || insSheet > LastSheet) return HasSheets();
    // Nothing recorded that could shift.
    if (FirstRow < 0 && FirstCol < 0) return true;
    // A row shift moves what lies at or below the block's top within its columns;
    // a column shift what lies at or right of its left within its rows.
    const bool rowsReach = rowCount != 0 && LastRow >= range.Top && LastCol >= range.Left && FirstCol <= range.Right;
    const bool colsReach = colCount != 0 && LastCol >= range.Left && LastRow >= range.Top && FirstRow <= range.Bottom;
    return !rowsReach && !colsReach;
}

} // namespace sorvelin::engine
