#pragma once
// Base of the records that hold a cell's value. Row, column and cell format
// live with the cell in the sheet's cell store, which writes the six-byte cell
// part (row, column, XF index) of a cell's body; the record writes what follows.
#include <cstdint>

#include "engine/foundation/BaseRowColRecord.h"
#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

// TCellRecord::CellKind.
namespace TCellKind {
constexpr std::int32_t Blank = 1;
constexpr std::int32_t Number = 3;
constexpr std::int32_t String = 4;
constexpr std::int32_t BoolErr = 5;
constexpr std::int32_t Formula = 6;
} // namespace TCellKind

class TCellRecord : public TBaseRowColRecord {
public:
    // Row, column and XF.
    std::int32_t TotalSizeNoHeaders() override { return GetDataSize(); }

    // Bytes of the cell part every cell body starts with.
    static constexpr std::int32_t GetDataSize() { return 6; }

    TCellRecord* AsCellRecord() override { return this; }
    virtual std::int32_t CellKind() const = 0;
    // The value; runs of rich text take their fonts from the font context.
    virtual TCellValue GetValue(IValueWorkbook* fontContext) const { return TCellValue(); }
    // The value as evaluation reads it: its kind, the error code (255 for none) and a number.
    virtual void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
        kind = TCellValueKind::Empty;
        errorCode = 255;
        number = 0;
    }
};

} // namespace sorvelin::engine
