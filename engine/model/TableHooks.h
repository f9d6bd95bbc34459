#pragma once
// What the sheet and the workbook globals need of the tables, pivot tables and
// timelines they keep. The features layer above the model implements both; the
// model only holds them, copies them with their sheet and hands them the cells
// that move.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TSheetInfo;
class IDeletedRanges;

class ISheetTables : public TDevuRerObject {
public:
    // Cells of the block (0-based) were inserted, positive counts, or deleted, negative counts.
    virtual void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo& sheetInfo) = 0;
    // Cells of the block moved so that its top-left cell is now at (row, col).
    virtual void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t row, std::int32_t col,
                                  const TSheetInfo& sheetInfo) = 0;
    virtual void UpdateDeletedNames(IDeletedRanges& deleted) = 0;
    // A copy for the destination sheet of the sheet info.
    virtual std::unique_ptr<ISheetTables> Clone(const TSheetInfo* sheetInfo) const = 0;
};

class IWorkbookTables : public TDevuRerObject {
public:
    // Whether a table of that name (case ignored) is registered.
    virtual bool ContainsTable(std::u16string_view name) const = 0;
};

} // namespace sorvelin::engine
