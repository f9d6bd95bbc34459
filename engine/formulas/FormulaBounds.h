#pragma once
// The sheets, rows and columns a formula refers to, as the last arrangement of
// the formula found them. A holder of many formulas keeps them to skip the
// formulas an insertion or deletion cannot reach.
#include <cstdint>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TFormulaBounds : public TDevuRerObject {
public:
    // A first sheet of AlwaysArrange marks a formula that is never skipped.
    static constexpr std::int32_t AlwaysArrange = -2;

    // 0-based; -1 while unknown.
    std::int32_t FirstSheet = -1;
    std::int32_t LastSheet = -1;
    std::int32_t FirstRow = -1;
    std::int32_t LastRow = -1;
    std::int32_t FirstCol = -1;
    std::int32_t LastCol = -1;

    TFormulaBounds() = default;
    void Clear() { *this = TFormulaBounds(); }
    bool HasSheets() const { return FirstSheet != -1 || LastSheet != -1; }

    void AddSheet(std::int32_t sheet) { AddSheets(sheet, sheet); }
    void AddSheets(std::int32_t first, std::int32_t last);
    void AddRow(std::int32_t row) { Widen(FirstRow, LastRow, row); }
    void AddCol(std::int32_t col) { Widen(FirstCol, LastCol, col); }
    void SetAlwaysArrange() { FirstSheet = AlwaysArrange; }

    // True when rows or columns inserted into (or deleted from) range on insSheet
    // cannot reach anything the bounds record, so the formula may be skipped.
    bool IsAffectedByRange(const TXlsCellRange& range, std::int32_t insSheet, std::int32_t rowCount,
                           std::int32_t colCount) const;

private:
    static void Widen(std::int32_t& first, std::int32_t& last, std::int32_t value);
};

} // namespace sorvelin::engine
