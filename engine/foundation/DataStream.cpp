/*
 * Checks and converts the row, column and cell-format indexes that xls records hold. The Check
 * functions raise an engine error for an index out of range, and the Collapse functions run those
 * checks after mapping the engine's last row or column to the xls one. MapXFForSave sends the
 * indexes it computes through CheckXFIndex, while ClampAnchorCell pins a bad index instead of
 * failing.
 */
#include "engine/foundation/DataStream.h"

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {
[[noreturn]] void RaiseTooManyRows(std::int64_t shown) {
    Raise(TEngineError::TooManyRows, {shown, MaxXlsRowIndex + 1});
}
[[noreturn]] void RaiseTooManyCols(std::int64_t shown) {
    Raise(TEngineError::TooManyColumns, {shown, MaxXlsColIndex + 1});
}
} // namespace

void CheckXlsRow(std::int32_t row) {
    // Widened to 64 bits before adding 1, so the largest 32-bit row cannot overflow on its way
    // into the message.
    if (row < 0 || row > MaxXlsRowIndex) RaiseTooManyRows(static_cast<std::int64_t>(row) + 1);
}

void CheckXlsCol(std::int32_t col) {
    if (col < 0 || col > MaxXlsColIndex) RaiseTooManyCols(static_cast<std::int64_t>(col) + 1);
}

std::int32_t CheckXFIndex(std::int32_t index) {
    if (index < 0 || index > MaxXlsXFIndex) Raise(TEngineError::TooManyCellFormats);
    return index;
}

std::int32_t MapXFForSave(const TSaveData& saveData, std::int32_t xf) {
    if (xf < 0) return 0;
    if (saveData.CellXFMap) {
        if (static_cast<std::size_t>(xf) >= saveData.CellXFMap->size()) Raise(TEngineError::TooManyCellFormats);
        return CheckXFIndex((*saveData.CellXFMap)[static_cast<std::size_t>(xf)]);
    }
    // Laid out by the XF writer: the default cell XF sits at 15, the others behind
    // the style XFs and the fillers written for missing outline styles.
    if (!saveData.StyleXFMap.empty()) {
        if (xf == 0) return 15;
        // With 20 style XFs and 2 fillers, cell XF 3 is written as 3 + 20 + 2 = 25.
        return CheckXFIndex(xf + static_cast<std::int32_t>(saveData.StyleXFMap.size()) + saveData.FillerCount);
    }
    return CheckXFIndex(xf + 15);
}

std::int32_t ExpandMaxRow(std::int32_t row) {
    return row == MaxXlsRowIndex ? MaxRowIndex() : row;
}

std::int32_t ExpandMaxCol(std::int32_t col) {
    return col == MaxXlsColIndex ? MaxColIndex() : col;
}

std::int32_t CollapseMaxRow(std::int32_t row) {
    // Mapped before the check, which would refuse the last row of a grid larger than the xls one.
    if (row == MaxRowIndex()) row = MaxXlsRowIndex;
    CheckXlsRow(row);
    return row;
}

std::int32_t CollapseMaxCol(std::int32_t col) {
    if (col == MaxColIndex()) col = MaxXlsColIndex;
    CheckXlsCol(col);
    return col;
}

std::uint16_t CheckSignedWordRow(std::int32_t value) {
    if (value < -32768 || value > 32766) RaiseTooManyRows(value);
    // Negative values keep their two's complement bits: -1 becomes 65535.
    return static_cast<std::uint16_t>(value);
}

std::uint8_t CheckSignedByteCol(std::int32_t value) {
    if (value < -128 || value > 126) RaiseTooManyCols(value);
    return static_cast<std::uint8_t>(value);
}

void ClampAnchorCell(std::int32_t& index, std::int32_t& offset) {
    if (index < 0) {
        index = 0;
        offset = 0;
    } else if (index > MaxXlsXFIndex) {
        index = MaxXlsXFIndex;
        offset = 0;
    }
}

} // namespace sorvelin::engine
