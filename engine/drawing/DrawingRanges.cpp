// The sheet drawing's half of the sheet's range operations: objects inside a
// copied block are copied with it, objects wholly inside deleted or covered
// cells go with them, the rest move or grow; and the ties between notes and
// their comment boxes, which keep the boxes out of all of this.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/CellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetKeptDrawing.h"

namespace sorvelin::engine {

namespace {

// Only the direct children are searched and the first image anchor wins, so an anchor nested in a
// shape further down is not found. A null shape or a record that is not a container gives null.
TEscherImageAnchorRecord* ImageAnchorOf(const TEscherRecord* shape) {
    if (!shape || !shape->IsContainer()) return nullptr;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord*>(shape)->Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (auto* anchor = dynamic_cast<TEscherImageAnchorRecord*>(children.GetItem(i))) return anchor;
    return nullptr;
}

} // namespace

// Copies get shape ids of their own, and, beside their source in one drawing, object ids too.
void TDrawing::RenumberCopy(TEscherRecord& record, TEscherDwgCache& cache, bool objectIds,
                            std::unordered_map<std::int64_t, std::int64_t>* newIds, bool shapeIds) {
    // A shape atom ends the walk down this branch. Its old id is the key in newIds, so the map
    // entry has to be written before SetShapeId replaces that id.
    if (auto* sp = dynamic_cast<TEscherSpRecord*>(&record)) {
        if (!cache.Dg || !shapeIds) return;
        const std::int64_t id = cache.Dg->NewShapeId();
        if (newIds) (*newIds)[sp->GetShapeId()] = id;
        sp->SetShapeId(id);
        return;
    }
    // Text box records are caught here by the same cast but have no object id to renew, so they
    // are left as copied.
    if (auto* data = dynamic_cast<TEscherClientDataRecord*>(&record)) {
        if (!objectIds || dynamic_cast<TEscherClientTextBoxRecord*>(data)) return;
        if (auto* obj = dynamic_cast<TMsObj*>(data->ClientData())) {
            // OBJ ids are 16-bit: past that the copy keeps its source's.
            if (cache.MaxObjectId < 0xFFFF) obj->SetId(++cache.MaxObjectId);
        }
        return;
    }
    // Containers are walked to the bottom, so each shape inside a copied group gets ids of its
    // own, not just the group.
    if (!record.IsContainer()) return;
    TEscherRecordList& children = static_cast<TEscherContainerRecord&>(record).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        RenumberCopy(*children.GetItem(i), cache, objectIds, newIds, shapeIds);
}

namespace {

// Tells the drawing record once for each shape atom under the record, so a group is counted with
// all its members. It detaches nothing; RemoveTopLevel does that afterwards.
void ShapesRemoved(const TEscherRecord& record, TEscherDwgCache& cache) {
    if (dynamic_cast<const TEscherSpRecord*>(&record)) {
        if (cache.Dg) cache.Dg->ShapeRemoved();
        return;
    }
    if (!record.IsContainer()) return;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord&>(record).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        ShapesRemoved(*children.GetItem(i), cache);
}

// The rules of the source that tie shapes copied in the batch are copied into the destination's solver, tied
// to the copies: a connector rule when its connector was copied (an end whose shape stayed behind comes loose),
// an arc or callout rule when its shape was. Each copy takes a rule id of its own.
void CopyRulesForBatch(TDrawing& dest, const TDrawing& source, const std::vector<TEscherRecord*>& copied,
                       std::uint64_t stamp) {
    // Works after the shapes of a batch have been copied: the stamp they were copied under is what
    // leads from each source shape to its copy. The source and the destination may be the same
    // drawing.
    const TEscherSolverContainerRecord* from = source.Cache()->Solver;
    if (!from || from->Children().Count() == 0) return;
    std::map<std::uint32_t, std::uint32_t> ids;
    for (const TEscherRecord* shape : copied)
        CollectCopiedShapeIds(*shape, stamp, ids);
    if (ids.empty()) return;
    // Gives the id of a source shape's copy, or 0 when that shape was not copied in this batch.
    auto mapped = [&](std::uint32_t id) -> std::uint32_t {
        const auto it = ids.find(id);
        return it == ids.end() ? 0 : it->second;
    };
    // The rules to copy are gathered first and added later. When a drawing is copied into itself,
    // adding during this loop would lengthen the very list it walks, and copies would be looked at
    // as sources.
    std::vector<TRuleRecord*> rules;
    for (std::int32_t i = 0; i < from->Children().Count(); ++i) {
        // A child that is no rule becomes null here, and the casts below then fail as well, so it
        // is passed over.
        auto* rule = dynamic_cast<TRuleRecord*>(from->Children().GetItem(i));
        if (auto* connector = dynamic_cast<TEscherConnectorRuleRecord*>(rule)) {
            // Slot 2 is the connector itself and slots 0 and 1 are the shapes at its ends, so the
            // connector alone decides whether the rule is copied.
            if (mapped(connector->GetShapeIdAt(2)) != 0) rules.push_back(rule);
        } else if (auto* arc = dynamic_cast<TEscherArcRuleRecord*>(rule)) {
            if (mapped(arc->GetShapeId()) != 0) rules.push_back(rule);
        } else if (auto* callout = dynamic_cast<TEscherCallOutRuleRecord*>(rule)) {
            if (mapped(callout->GetShapeId()) != 0) rules.push_back(rule);
        }
    }
    if (rules.empty()) return;
    // The destination's solver is asked for only once there is at least one rule to put in it.
    TEscherSolverContainerRecord& solver = SolverOf(dest);
    TEscherCopyContext context;
    context.DwgCache = solver.DwgCache();
    context.DwgGroupCache = solver.DwgGroupCache();
    context.Stamp = NewEscherCopyStamp();
    for (TRuleRecord* rule : rules) {
        std::unique_ptr<TEscherRecord> copy = rule->CopyTo(context);
        auto& copied = static_cast<TRuleRecord&>(*copy);
        copied.SetRuleId(static_cast<std::uint32_t>(solver.NewRuleId()));
        if (auto* connector = dynamic_cast<TEscherConnectorRuleRecord*>(&copied)) {
            // All three slots still hold source ids and are translated alike. With 1025 copied to
            // 2049, 1030 copied to 2055 and 1026 left behind, a rule of 1025, 1026 and 1030
            // becomes 2049, 0 and 2055; the 0 is the loose end.
            for (std::int32_t k = 0; k < 3; ++k)
                connector->SetShapeIdAt(k, mapped(connector->GetShapeIdAt(k)));
        } else if (auto* arc = dynamic_cast<TEscherArcRuleRecord*>(&copied)) {
            arc->SetShapeId(mapped(arc->GetShapeId()));
        } else if (auto* callout = dynamic_cast<TEscherCallOutRuleRecord*>(&copied)) {
            callout->SetShapeId(mapped(callout->GetShapeId()));
        }
        copy->SetParent(&solver);
        solver.Children().Add(std::move(copy));
    }
}

} // namespace

// Gives the shape standing directly under the patriarch that holds this anchor, which is the unit
// the range operations copy and remove. The index is a place in the cache's anchor list, so it
// holds only until that list changes.
TEscherRecord* TDrawing::TopLevelShape(std::int32_t anchorIndex) const {
    const TEscherBaseClientAnchorRecord* anchor = FCache->Anchors.GetItem(anchorIndex);
    return const_cast<TEscherRecord*>(anchor->GetTopLevelRecord());
}

// The shape is counted off and its notes are untied while it is still in the tree; only then is it
// taken out of the patriarch. A null shape is ignored, but a drawing without a patriarch raises
// even then.
void TDrawing::RemoveTopLevel(TEscherRecord* shape) {
    TEscherContainerRecord* patriarch = FCache->Patriarch;
    if (!patriarch) Raise(TEngineError::EscherLoadError);
    if (!shape) return;
    ShapesRemoved(*shape, *FCache);
    UntieNotesFrom(FSheet, *shape);
    patriarch->Children().Remove(shape);
}

// Copies one shape within its own drawing, moving it by the offsets. Rules are not copied here:
// the caller passes one stamp for a whole batch and runs CopyRulesForBatch when the batch is
// complete. The pointer returned stays owned by the patriarch.
TEscherRecord* TDrawing::CopyTopLevel(const TEscherRecord& shape, std::int32_t rowOffset, std::int32_t colOffset,
                                      const TSheetInfo* sheetInfo, std::uint64_t stamp) {
    TEscherContainerRecord* patriarch = FCache->Patriarch;
    if (!patriarch) Raise(TEngineError::EscherLoadError);
    TEscherCopyContext context;
    context.RowOffset = rowOffset;
    context.ColOffset = colOffset;
    context.DwgCache = FCache.get();
    context.DwgGroupCache = shape.DwgGroupCache();
    context.SheetInfo = sheetInfo;
    context.Stamp = stamp;
    std::unique_ptr<TEscherRecord> copy = const_cast<TEscherRecord&>(shape).CopyTo(context);
    copy->SetParent(patriarch);
    // The shape records take new ids from the drawing group's clusters as they are copied; without a
    // drawing group they keep their source's, and take the drawing's next ones here.
    RenumberCopy(*copy, *FCache, true, nullptr, !(context.DwgGroupCache && context.DwgGroupCache->Dgg()));
    // Taken before the move below, which leaves the unique_ptr empty.
    TEscherRecord* result = copy.get();
    patriarch->Children().Add(std::move(copy));
    return result;
}

// Lists the shapes in anchor order, as pointers that the drawing still owns. The list is complete
// before the caller changes anything, which is what lets CopyObjectsFrom add to the same drawing.
std::vector<TEscherRecord*> TDrawing::ObjectsToCopy(bool copyFixedObjects, const TXlsCellRange& range) const {
    std::vector<TEscherRecord*> found;
    if (!FDgContainer) return found;
    for (std::int32_t i = 0; i < FCache->Anchors.Count(); ++i) {
        bool inside = false;
        if (!FCache->Anchors.GetItem(i)->AllowCopy(copyFixedObjects, range.Top, range.Bottom, range.Left, range.Right,
                                                   inside))
            continue;
        TEscherRecord* shape = TopLevelShape(i);
        if (!shape) Raise(TEngineError::InternalError);
        // AutoFilter arrows belong to the filter, which places its own.
        if (const TMsObj* data = ObjectData(i, u""); data && data->IsAutoFilter()) continue;
        found.push_back(shape);
    }
    return found;
}

// The result runs parallel to the shapes passed in: cell i is the first row and column of shape
// i's anchor. A shape with no anchor here keeps -1, -1, so callers must test for it before using
// the cell.
std::vector<std::pair<std::int32_t, std::int32_t>>
TDrawing::AnchorCells(const std::vector<TEscherRecord*>& shapes) const {
    std::vector<std::pair<std::int32_t, std::int32_t>> cells(shapes.size(), {-1, -1});
    if (!FDgContainer) return cells;
    for (std::int32_t i = 0; i < FCache->Anchors.Count(); ++i) {
        const auto at = std::find(shapes.begin(), shapes.end(), TopLevelShape(i));
        if (at == shapes.end()) continue;
        auto& cell = cells[static_cast<std::size_t>(at - shapes.begin())];
        // A row of 0 or more means the shape already has its cell; the first anchor found for it
        // wins.
        if (cell.first >= 0) continue;
        const TEscherBaseClientAnchorRecord* anchor = FCache->Anchors.GetItem(i);
        cell = {anchor->GetRow1(), anchor->GetCol1()};
    }
    return cells;
}

bool TDrawing::HasObjectsToCopy(bool copyFixedObjects, const TXlsCellRange& range) const {
    return !ObjectsToCopy(copyFixedObjects, range).empty();
}

void TDrawing::CopyObjectsFrom(bool copyFixedObjects, std::int32_t rowOffset, const TSheetInfo* sheetInfo,
                               const TXlsCellRange& range, const TDrawing& source, std::int32_t colOffset,
                               const std::vector<TEscherRecord*>* noted) {
    // Noted before anything is added: the source may be this drawing.
    const std::vector<TEscherRecord*> toCopy = noted ? *noted : source.ObjectsToCopy(copyFixedObjects, range);
    // Leaving before the checks below means a drawing without a patriarch or group raises only
    // when there really is something to copy.
    if (toCopy.empty()) return;
    TEscherContainerRecord* patriarch = FCache->Patriarch;
    if (!FDgContainer || !patriarch || !FDrawingGroup) Raise(TEngineError::EscherLoadError);
    TEscherCopyContext context;
    context.RowOffset = rowOffset;
    context.ColOffset = colOffset;
    context.DwgCache = FCache.get();
    context.DwgGroupCache = FDrawingGroup->GroupCache();
    context.SheetInfo = sheetInfo;
    // One stamp covers the whole batch, so that a connector and the shapes at its ends are found
    // as copies made together when the rules are copied below.
    context.Stamp = NewEscherCopyStamp();
    for (TEscherRecord* shape : toCopy) {
        std::unique_ptr<TEscherRecord> copy = shape->CopyTo(context);
        copy->SetParent(patriarch);
        // Shapes take new ids from this drawing's clusters as they are copied, when the group hands them out.
        RenumberCopy(*copy, *FCache, true, nullptr, !(context.DwgGroupCache && context.DwgGroupCache->Dgg()));
        patriarch->Children().Add(std::move(copy));
    }
    // Sorted once after the whole batch, and before the rules are copied.
    FCache->Shapes.Sort();
    CopyRulesForBatch(*this, source, toCopy, context.Stamp);
}

void TDrawing::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                  std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                  std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    if (!FDgContainer) return;
    // The insert may push the source block itself along, so objects are looked for at its place
    // after the insert, not at the place the caller named.
    const TXlsCellRange shifted = CopySourceAfterInsert(source, destRow, destCol, rowCount, colCount);
    if (rowCount > 0 || colCount > 0)
        ArrangeInsertRange(source.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
    // Only the copying is skipped in these modes; the room made above, and the objects it moved,
    // stand.
    if (copyMode == TRangeCopyMode::None || copyMode == TRangeCopyMode::OnlyFormulasAndNoObjects) return;
    if (rowCount <= 0 && colCount <= 0) return;

    const bool copyFixed = copyMode == TRangeCopyMode::AllIncludingDontMoveAndSizeObjects;
    std::vector<TEscherRecord*> toCopy;
    // Collected from the last anchor to the first, and read backwards in both loops below, so the
    // copies are added in the order of the originals. Gathering them all first also keeps the
    // copies out of the selection.
    for (std::int32_t i = FCache->Anchors.Count() - 1; i >= 0; --i) {
        bool inside = false;
        if (!FCache->Anchors.GetItem(i)->AllowCopy(copyFixed, shifted.Top, shifted.Bottom, shifted.Left, shifted.Right,
                                                   inside))
            continue;
        TEscherRecord* shape = TopLevelShape(i);
        if (!shape) Raise(TEngineError::InternalError);
        toCopy.push_back(shape);
    }
    if (toCopy.empty()) return;
    // Copies go in stacking order, each pass one block further on and one batch, whose rules tie the
    // copies made in it.
    std::int32_t currentRow = destRow;
    // Each pass moves on by the height of the source. With source rows 5 to 6, a destination at
    // row 10 and a rowCount of 3, the copies go to rows 10, 12 and 14, which are offsets of 5, 7
    // and 9 from an unshifted source.
    for (std::int32_t k = 0; k < rowCount; ++k) {
        const std::uint64_t stamp = NewEscherCopyStamp();
        for (auto it = toCopy.rbegin(); it != toCopy.rend(); ++it)
            CopyTopLevel(**it, currentRow - shifted.Top, destCol - source.Left, sheetInfo, stamp);
        CopyRulesForBatch(*this, *this, toCopy, stamp);
        currentRow += source.RowCount();
    }
    std::int32_t currentCol = destCol;
    // The same across: source columns 2 to 4 copied twice to column 8 go to columns 8 and 11,
    // offsets of 6 and 9. Both loops run when both counts are positive.
    for (std::int32_t k = 0; k < colCount; ++k) {
        const std::uint64_t stamp = NewEscherCopyStamp();
        for (auto it = toCopy.rbegin(); it != toCopy.rend(); ++it)
            CopyTopLevel(**it, destRow - source.Top, currentCol - shifted.Left, sheetInfo, stamp);
        CopyRulesForBatch(*this, *this, toCopy, stamp);
        currentCol += source.ColCount();
    }
}

void TDrawing::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                           const TSheetInfo* sheetInfo) {
    if (!FDgContainer) return;
    // The cells deleted: the range once per count.
    TXlsCellRange gone = range;
    // Rows 3 to 4 deleted three times make rows 3 to 8, since 3 + 3 * 2 - 1 is 8. The product is
    // taken in 64 bits and cut to the last row before it is narrowed, so a large count cannot
    // overflow.
    if (rowCount > 0)
        gone.Bottom = static_cast<std::int32_t>(std::min<std::int64_t>(
            MaxRowIndex(), range.Top + static_cast<std::int64_t>(rowCount) * range.RowCount() - 1));
    if (colCount > 0)
        gone.Right = static_cast<std::int32_t>(std::min<std::int64_t>(
            MaxColIndex(), range.Left + static_cast<std::int64_t>(colCount) * range.ColCount() - 1));
    // Removal comes before the shift below: once the remaining objects have moved, the deleted
    // block's coordinates would describe other cells. Going from the end keeps the indexes still
    // to be visited valid when a shape goes.
    for (std::int32_t i = FCache->Anchors.Count() - 1; i >= 0; --i)
        if (FCache->Anchors.GetItem(i)->AllowDelete(gone.Top, gone.Bottom, gone.Left, gone.Right))
            RemoveTopLevel(TopLevelShape(i));
    // Negative counts turn the insert into a delete. With both counts 0 the objects inside the
    // range still go, but nothing moves.
    if (rowCount > 0 || colCount > 0) ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
}

void TDrawing::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         const TSheetInfo* sheetInfo) {
    if (!FDgContainer) return;
    const TXlsCellRange dest = range.OffsetTo(newRow, newCol);
    for (std::int32_t i = FCache->Anchors.Count() - 1; i >= 0; --i) {
        TEscherBaseClientAnchorRecord* anchor = FCache->Anchors.GetItem(i);
        bool inside = false;
        // The source is tested before the destination, so where the two overlap an object that
        // belongs to the moved block is moved, not removed. Moving rows 1 to 5 to row 3 covers
        // rows 3 to 7; an object on row 4 is in both and ends on row 6.
        if (anchor->AllowCopy(false, range.Top, range.Bottom, range.Left, range.Right, inside)) {
            if (!FCache->Patriarch) Raise(TEngineError::EscherLoadError);
            if (auto* image = dynamic_cast<TEscherImageAnchorRecord*>(anchor))
                image->Offset(newRow - range.Top, newCol - range.Left, sheetInfo);
        } else if (anchor->AllowDelete(dest.Top, dest.Bottom, dest.Left, dest.Right)) {
            RemoveTopLevel(TopLevelShape(i));
        }
    }
}

void TDrawing::ClearRange(const TXlsCellRange& range) {
    ClearRangeKeeping(range, [](const TEscherRecord&) { return false; });
}

// The callback is asked only about shapes that AllowDelete would let go, and returning true spares
// the shape. As with the other removals, the walk goes from the end.
void TDrawing::ClearRangeKeeping(const TXlsCellRange& range, const std::function<bool(const TEscherRecord&)>& keep) {
    if (!FDgContainer) return;
    for (std::int32_t i = FCache->Anchors.Count() - 1; i >= 0; --i) {
        if (!FCache->Anchors.GetItem(i)->AllowDelete(range.Top, range.Bottom, range.Left, range.Right)) continue;
        TEscherRecord* shape = TopLevelShape(i);
        // The null test comes first because keep takes a reference; a null shape goes on to
        // RemoveTopLevel, which ignores it.
        if (!shape || !keep(*shape)) RemoveTopLevel(shape);
    }
}

// Half of a pair with RestoreObjectCoords: each anchor keeps its own coordinates in between.
// Comment boxes are left out of both, since a note remembers its box's place in BoxPosition.
void TDrawing::SaveObjectCoords(const TSheet* sheet) {
    if (!FCache->Patriarch) return;
    for (std::int32_t i = 0; i < FCache->Anchors.Count(); ++i) {
        TEscherBaseClientAnchorRecord* anchor = FCache->Anchors.GetItem(i);
        if (!anchor->IsComment()) anchor->SaveObjectCoords(sheet);
    }
}

void TDrawing::RestoreObjectCoords(const TSheet* sheet) {
    if (!FCache->Patriarch) return;
    for (std::int32_t i = 0; i < FCache->Anchors.Count(); ++i) {
        TEscherBaseClientAnchorRecord* anchor = FCache->Anchors.GetItem(i);
        if (!anchor->IsComment()) anchor->RestoreObjectCoords(sheet);
    }
}

// ---- notes ----

void TDrawing::LinkNote(TNoteRecord& note, const TSheet* sheet, std::uint64_t copyStamp, bool byObjectId) {
    // There are two ways to the box. By object id, the note's number is looked up among the
    // drawing's objects; otherwise the note was copied and its Shape still points at the source's
    // box, from which the stamp leads to the copy.
    if (byObjectId) {
        // Text boxes carry no object id: a note without one has no box.
        TEscherClientDataRecord* found = note.ObjectId != 0 ? FCache->Objects.FindByObjId(note.ObjectId) : nullptr;
        note.Shape = found && !dynamic_cast<TEscherClientTextBoxRecord*>(found) ? found : nullptr;
    } else if (note.Shape) {
        // If the box was not copied under this stamp, Shape becomes null and the note is left
        // without a box, rather than sharing the source's.
        note.Shape = dynamic_cast<TEscherClientDataRecord*>(note.Shape->GetCopy(copyStamp));
        // RenumberCopy may have given the copied box a new object id, so the note has to take it
        // over to stay tied to its own box.
        if (note.Shape) note.ObjectId = static_cast<std::uint16_t>(note.Shape->GetObjId());
    }
    // The client data and the anchor are siblings in the shape's container, so the way from one to
    // the other is through the parent.
    TEscherImageAnchorRecord* anchor = note.Shape ? ImageAnchorOf(note.Shape->GetParent()) : nullptr;
    if (!anchor) return;
    note.BoxPosition = anchor->GetAbsoluteRect(sheet, note.Row, note.Col);
    anchor->SetNoteAnchor(true);
}

void TDrawing::RestoreBoxPosition(const TNoteRecord& note, const TSheet* sheet) {
    // Without a tied box or a remembered position there is nothing to put back. The position is
    // the one LinkNote noted, applied with the cell the note is in now.
    if (!note.Shape || !note.BoxPosition) return;
    if (TEscherImageAnchorRecord* anchor = ImageAnchorOf(note.Shape->GetParent()))
        anchor->SetAbsoluteRect(*note.BoxPosition, sheet, note.Col, note.Row);
}

} // namespace sorvelin::engine
