#pragma once
// What the workbook model needs of the Office Art trees it holds: a sheet's
// drawing (and its header and footer pictures), and the workbook's drawing
// groups. The drawing layer above the model implements both; the model only
// saves, measures and copies them.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IDataStream;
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
};

} // namespace sorvelin::engine
