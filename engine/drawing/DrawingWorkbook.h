#pragma once
// What the drawing code asks of the workbook a drawing belongs to: its
// Normal font, its colours and its theme fonts, its active sheet's merged
// cells and cell sizes. The workbook object implements it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DvrFont.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IRowColSize;
struct TShapeDefinition;
class IValueWorkbook;
class IThemeWorkbook;

// Reads the shape a DrawingML package holds (the workbook's xlsx shape reader); null when the
// package holds none it can read. The xlsx layer gives it, so that drawings need not know xlsx.
using TShapeDefinitionReader = std::shared_ptr<const TShapeDefinition> (*)(const std::uint8_t* data, std::size_t size);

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
    // The reader of the DrawingML packages shapes of xls files keep; none here.
    virtual TShapeDefinitionReader GetShapeDefinitionReader() { return nullptr; }
    // Appends the workbook picture with the 1-based number (a shape option's picture reference), or,
    // without one, the active sheet's picture with the name, as a file of its kind; false when
    // there is none.
    virtual bool WriteWorkbookPicture(std::int32_t number, const std::u16string& name, std::vector<std::uint8_t>& out) {
        return false;
    }
};

} // namespace sorvelin::engine
