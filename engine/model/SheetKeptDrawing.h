#pragma once
// Drawing objects a sheet keeps as file content (not in its drawing model)
// that must still follow inserted, deleted and moved rows and columns.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class ISheetChart;
class TSheet;
struct TSheetInfo;

class ISheetKeptDrawing {
public:
    virtual ~ISheetKeptDrawing() = default;
    // A copy whose objects follow rowCount (or colCount) copies of the range
    // inserted at its place (counts above 0) or deleted (counts below 0); null
    // when no object moves.
    virtual std::shared_ptr<const ISheetKeptDrawing> Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                              std::int32_t colCount) const = 0;
    // A copy whose objects inside the range move with it to (newRow, newCol) and whose objects
    // inside the place it moves to go; null when no object moves or goes.
    virtual std::shared_ptr<const ISheetKeptDrawing> Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                           std::int32_t newCol) const = 0;
    // The copy a copied sheet keeps: the charts of its frames are copied through the sheet info,
    // so that each sheet's charts follow that sheet's edits. charts holds the source sheet's
    // charts and is given the copy's, in the same order. dest holds its copy of source's drawing
    // already: what the content keeps of source's objects goes to their copies.
    virtual std::shared_ptr<const ISheetKeptDrawing>
    CloneFor(const TSheet& source, const TSheet& dest, const TSheetInfo* sheetInfo,
             std::vector<std::shared_ptr<ISheetChart>>& charts) const = 0;
};

// The legacy drawing content an xlsx sheet keeps beside its drawing (OLE objects, ActiveX controls,
// other VML shapes). It follows the sheet's edits as kept drawing content does, and what its
// operations give is such content again. The xlsx layer gives its content.
class TXlsxKeptSheetParts : public ISheetKeptDrawing {
public:
    // The objects of into (null: none) with copies of this content's objects that lie wholly inside
    // the range, one for each offset (rows, columns), each an object of its own; an object that
    // neither moves nor sizes with its cells is copied only with copyFixed. Null when none is copied.
    virtual std::shared_ptr<const TXlsxKeptSheetParts>
    WithCopies(const TXlsxKeptSheetParts* into, const TXlsCellRange& range,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& offsets, bool copyFixed) const = 0;
    // The content without the objects a cleared range removes: those lying wholly inside it that move
    // or size with their cells. Null when none goes.
    virtual std::shared_ptr<const TXlsxKeptSheetParts> Cleared(const TXlsCellRange& range) const = 0;
};

// Where the source block of an insert-and-copy lies once the room for rowCount (or colCount) copies
// at (destRow, destCol) is made: moved on when the room opens before it.
TXlsCellRange CopySourceAfterInsert(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount);

// Copies of the kept xlsx objects of source (a sheet's, or what a sheet kept before an edit; null:
// none) that lie wholly inside the range go to dest, one for each offset (rows, columns), as the
// drawing's objects are copied with the cells under them.
void CopyXlsxKeptObjects(const std::shared_ptr<const TXlsxKeptSheetParts>& source, TSheet& dest,
                         const TXlsCellRange& range, const std::vector<std::pair<std::int32_t, std::int32_t>>& offsets,
                         bool copyFixed);

// The destination takes copies of what the source's xlsx drawing keeps beside the drawing's
// objects: its charts become the destination's own, their formulas copied through the sheet info
// as the drawing's charts are.
void CopyXlsxKeptDrawing(const TSheet& source, TSheet& dest, const TSheetInfo* sheetInfo);

} // namespace sorvelin::engine
