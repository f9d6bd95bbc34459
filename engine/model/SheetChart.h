#pragma once
// What a sheet needs of a chart it holds (a chart sheet's own chart, or a chart
// embedded in its drawing): the chart's series formulas follow the edits of the
// workbook's cells, sheets, tables and names. The features layer implements it.
#include <cstdint>
#include <string_view>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDeletedRanges;
struct TSheetInfo;

class ISheetChart {
public:
    virtual ~ISheetChart() = default;
    // Cells of the range inserted (positive counts, copies of the range) or deleted (negative).
    virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo) = 0;
    virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                  const TSheetInfo* sheetInfo) = 0;
    virtual void ArrangeInsertSheets(const TSheetInfo* sheetInfo) = 0;
    virtual void RenameTable(std::u16string_view oldName, std::u16string_view newName) = 0;
    virtual void UpdateDeletedNames(IDeletedRanges& deleted) = 0;
};

} // namespace sorvelin::engine
