/*
 * Counts the shapes of one drawing and remembers its last shape id, in two 32-bit fields at
 * offsets 0 and 4 of the body; the drawing id sits in the header. NewShapeId and ShapeRemoved
 * change these fields and the totals of the Dgg record together, when the group has one, so both
 * must be called once per shape. LeaveDrawingGroup takes the whole drawing out of those totals.
 */
#include "engine/drawing/EscherDgRecord.h"

#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

TEscherDgRecord::TEscherDgRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                 TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache, bool withBody)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache, withBody) {
    if (FDwgCache) FDwgCache->RegisterDg(this);
}

TEscherDgRecord::~TEscherDgRecord() {
    if (!FDwgCache) return;
    // A drawing freed as a whole keeps its id: the drawing group may be gone already.
    if (!FDwgCache->TearingDown && FDwgGroupCache && FDwgGroupCache->Dgg())
        FDwgGroupCache->Dgg()->RemoveDrawing(DrawingId());
    FDwgCache->UnregisterDg(this);
}

std::unique_ptr<TEscherDgRecord> TEscherDgRecord::CreateNew(std::int32_t drawingId, std::int64_t shapeId,
                                                            std::int32_t shapeCount, TEscherContainerRecord* parent,
                                                            TEscherDwgCache* dwgCache,
                                                            TEscherDwgGroupCache* dwgGroupCache) {
    // The drawing id goes above the four version bits of the header word: drawing 3 gives 0x30.
    auto record = std::make_unique<TEscherDgRecord>(MakeEscherHeader(drawingId << 4, RecType, 8), parent, dwgCache,
                                                    dwgGroupCache, true);
    record->SetLoadedAll();
    record->SetField(0, static_cast<std::uint32_t>(shapeCount));
    record->SetField(4, static_cast<std::uint32_t>(shapeId + 1));
    return record;
}

std::uint32_t TEscherDgRecord::Field(std::size_t offset) const {
    // A body too short for the field reads as 0, and SetField leaves such a body alone; neither
    // raises an error.
    if (FData.size() < offset + 4) return 0;
    return BytesToUInt32(FData, offset);
}

void TEscherDgRecord::SetField(std::size_t offset, std::uint32_t value) {
    if (FData.size() < offset + 4) return;
    for (std::size_t i = 0; i < 4; ++i)
        FData[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::unique_ptr<TEscherRecord> TEscherDgRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherDgRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherDgRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> result = TEscherDataRecord::CopyTo(context);
    auto& copy = static_cast<TEscherDgRecord&>(*result);
    if (context.DwgCache) context.DwgCache->RegisterDg(&copy);
    TEscherDggRecord* dgg = context.DwgGroupCache ? context.DwgGroupCache->Dgg() : nullptr;
    // The copy starts with a new drawing id, no shapes and a cluster of its own: a first shape id
    // of 2048 is stored as 2049. Without a Dgg record it keeps the id and counts of its source.
    if (dgg) {
        std::int32_t dgid = 0;
        std::int64_t firstShapeId = 0;
        dgg->NewDrawing(dgid, firstShapeId);
        copy.SetVerInstance(dgid << 4);
        copy.SetField(0, 0);
        copy.SetField(4, static_cast<std::uint32_t>(firstShapeId + 1));
    }
    return result;
}

std::int64_t TEscherDgRecord::NewShapeId() {
    SetField(0, GetShapeCount() + 1);
    TEscherDggRecord* dgg = FDwgGroupCache ? FDwgGroupCache->Dgg() : nullptr;
    // The last id tells the Dgg record which cluster to try first. Without a Dgg record the ids
    // just count up by one.
    const std::int64_t id = dgg ? dgg->NewShapeId(DrawingId(), GetLastShapeId()) : GetLastShapeId() + 1;
    SetField(4, static_cast<std::uint32_t>(id));
    return id;
}

void TEscherDgRecord::ShapeRemoved() {
    // The count stops at 0 instead of wrapping. The last shape id stays, since NewShapeId still
    // needs it to find the cluster.
    if (GetShapeCount() > 0) SetField(0, GetShapeCount() - 1);
    if (TEscherDggRecord* dgg = FDwgGroupCache ? FDwgGroupCache->Dgg() : nullptr) dgg->ShapeRemoved();
}

void TEscherDgRecord::LeaveDrawingGroup() {
    TEscherDggRecord* dgg = FDwgGroupCache ? FDwgGroupCache->Dgg() : nullptr;
    if (!dgg) return;
    dgg->ShapesRemoved(GetShapeCount());
    dgg->RemoveDrawing(DrawingId());
}

} // namespace sorvelin::engine
