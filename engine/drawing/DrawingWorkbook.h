#pragma once
// What the drawing code asks of the workbook a drawing belongs to: its
// Normal font, its colours and its theme fonts, its active sheet's merged
// cells and cell sizes. The workbook object implements it.
#include <cstdint>
#include <memory>

#include "engine/foundation/DvrFont.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/ExcelMetrics.h"

namespace sorvelin::engine {

class IRowColSize;
class IValueWorkbook;
class IThemeWorkbook;

class IDrawingWorkbook {
public:
    virtual ~IDrawingWorkbook() = default;
    // The font of the Normal style's cell format.
    virtual TDvrFont GetNormalStyleFont() = 0;
    virtual IValueWorkbook* GetDrawingValueWorkbook() = 0;
    virtual IThemeWorkbook* GetDrawingThemeWorkbook() = 0;
    // The active sheet, 1-based; 0 when there is none.
    virtual std::int32_t GetDrawingActiveSheet() { return 0; }
    // The merged range (1-based) that holds the cell of the active sheet, else the cell.
    virtual TXlsCellRange GetDrawingMergedBounds(std::int32_t row, std::int32_t col) {
        return TXlsCellRange::Create(row, col, row, col);
    }
    // The cell sizes of the active sheet; none without one.
    virtual std::unique_ptr<IRowColSize> CreateDrawingRowColSize() { return nullptr; }
};

} // namespace sorvelin::engine
