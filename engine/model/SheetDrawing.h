#pragma once
// What the workbook model needs of the Office Art trees it holds: a sheet's
// drawing (and its header and footer pictures), and the workbook's drawing
// groups. The drawing layer above the model implements both; the model only
// saves, measures and copies them.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IDataStream;
class IDeletedRanges;
class ISheetChart;
class TNoteRecord;
class TSheet;
class TWorkbookGlobals;
struct TSheetInfo;
struct TXlsCellRange;

class IDrawingGroup : public TDevuRerObject {
public:
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) = 0;
    // The bytes SaveToStream writes, record headers included.
    virtual std::int64_t TotalSize(const TSaveData& saveData) = 0;
    // Pictures in the group's blip store.
    virtual std::int32_t BlipCount() const = 0;
};

class ISheetDrawing : public TDevuRerObject {
public:
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) = 0;
    virtual std::int64_t TotalSize(const TSaveData& saveData) = 0;
    // A copy for the destination globals of the sheet info (or the same globals).
    virtual std::unique_ptr<ISheetDrawing> Clone(const TSheetInfo* sheetInfo, TWorkbookGlobals* destGlobals) const = 0;
    // The sheet that holds the drawing, whose cell sizes its objects are measured in.
    virtual void SetOwnerSheet(const TSheet* sheet) {}
    // Objects follow an inserted block of rows or columns (deleted with negative counts).
    virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo) {}
    // The sheet's range operations (0-based ranges, the sheet's copy and insert modes): objects move, grow,
    // shrink, are copied with the copied cells and go with the cells that are deleted or covered.
    virtual void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                    std::int32_t insertMode, const TSheetInfo* sheetInfo) {}
    virtual void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo) {}
    virtual void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo) {}
    virtual void ClearRange(const TXlsCellRange& range) {}
    // The formulas of the objects (linked cells, input ranges, macros) follow an edit of another sheet.
    virtual void AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                     const TSheetInfo* sheetInfo) {}
    virtual void AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                   const TSheetInfo* sheetInfo) {}
    // The objects' formulas flag the names they use, then follow the names removed (deleted.Update()).
    virtual void UpdateDeletedNames(IDeletedRanges& deleted) {}
    // Ties a note to its comment box (by the note's object id, or to the copy of its box made in the copy
    // batch) and remembers where the box lies from the note's cell.
    virtual void LinkNote(TNoteRecord& note, const TSheet* sheet, std::uint64_t copyStamp, bool byObjectId) {}
    // Puts the note's comment box back where it was remembered, measured from the note's cell.
    virtual void RestoreBoxPosition(const TNoteRecord& note, const TSheet* sheet) {}
    // The charts embedded in the drawing's objects, for their series formulas to follow edits.
    virtual void ForEachChart(const std::function<void(ISheetChart&)>& action) {}
};

} // namespace sorvelin::engine
