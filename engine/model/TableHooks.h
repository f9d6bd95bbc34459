#pragma once
// What the sheet and the workbook globals need of the tables, pivot tables and
// timelines they keep. The features layer above the model implements both; the
// model only holds them, copies them with their sheet and hands them the cells
// that move.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TSheetInfo;
class IDeletedRanges;
class TWorkbookStyles;
struct TDvrFormat;
class ICopiedTableLookup;

class ISheetTables : public TDevuRerObject {
public:
    // Cells of the block (0-based) were inserted, positive counts, or deleted, negative counts.
    virtual void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo& sheetInfo) = 0;
    // Cells of the block moved so that its top-left cell is now at (row, col).
    virtual void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t row, std::int32_t col,
                                  const TSheetInfo& sheetInfo) = 0;
    // Cells were inserted and copied as the sheet's InsertAndCopyRange does (in place of
    // ArrangeInsertRange there): tables inside the source are copied with the cells; called before
    // the cells are copied, so that copied formulas find the tables' copies.
    virtual void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCopies, std::int32_t colCopies, std::int32_t copyMode,
                                    std::int32_t insertMode, const TSheetInfo& sheetInfo) = 0;
    // For cells that travel in pieces: the tables lying wholly inside the range leave the list
    // (their names stay registered) until PutBackMoved returns them moved by the offsets, so that
    // no piece tears one apart.
    virtual void SetAsideInside(const TXlsCellRange& range) = 0;
    virtual void PutBackMoved(std::int32_t rowOffset, std::int32_t colOffset) = 0;
    // The tables' ranges (0-based) in list order.
    virtual std::vector<TXlsCellRange> TableRanges() const = 0;
    // The ranges of the tables whose filter has criteria: their hidden rows are filtered out.
    virtual std::vector<TXlsCellRange> FilteredRanges() const = 0;
    // The table copies InsertAndCopyRange makes, of the tables as they stood when TableRanges gave was:
    // for copies into room whose insertion moved some of the source's tables and left others. Called
    // after that insertion (which copied nothing), before the cells are copied; no table moves.
    virtual void CopyTablesAsTheyWere(const std::vector<TXlsCellRange>& was, const TXlsCellRange& source,
                                      std::int32_t destRow, std::int32_t destCol, std::int32_t rowCopies,
                                      std::int32_t colCopies, std::int32_t copyMode, std::int32_t insertMode,
                                      const TSheetInfo& sheetInfo) = 0;
    virtual void UpdateDeletedNames(IDeletedRanges& deleted) = 0;
    // The format the 0-based cell shows from the style of the table that holds it, made from the
    // cell's own format; false (result unset) when no table style changes the cell.
    virtual bool GetCellTableFormat(std::int32_t row, std::int32_t col, const TDvrFormat& cellFormat,
                                    const TWorkbookStyles& styles, TDvrFormat& result) const = 0;
    // The tables as copied formulas see them, to follow a table copied with its cells.
    virtual const ICopiedTableLookup* CopiedTables() const = 0;
    // Each table that is a copy, with the name of the table it was copied from.
    virtual void ForEachCopiedTable(
        const std::function<void(std::u16string_view sourceName, std::u16string_view name)>& action) const = 0;
    // A copy for the destination sheet of the sheet info.
    virtual std::unique_ptr<ISheetTables> Clone(const TSheetInfo* sheetInfo) const = 0;
};

class IWorkbookTables : public TDevuRerObject {
public:
    // Whether a table of that name (case ignored) is registered.
    virtual bool ContainsTable(std::u16string_view name) const = 0;
    // Whether the named table stands on the sheet of that identity.
    virtual bool IsTableOnSheet(std::u16string_view name, const TGuid& sheet) const = 0;
    // Cells of the block on the named sheet were inserted (positive counts, each a copy of the
    // block) or deleted (negative counts): the pivot caches taking their data there follow.
    virtual void ArrangeInsertRange(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t rowCount,
                                    std::int32_t colCount) = 0;
    virtual void ArrangeMoveRange(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t row,
                                  std::int32_t col) = 0;
    // A sheet was renamed: the pivot caches taking their data from it follow.
    virtual void RenameSheet(std::u16string_view oldName, std::u16string_view newName) = 0;
};

} // namespace sorvelin::engine
