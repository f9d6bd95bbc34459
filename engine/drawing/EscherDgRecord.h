#pragma once
// The drawing record (0xF008, instance = the drawing id): how many shapes the
// drawing holds and the last shape id it used. It hands out the ids of new
// shapes through the drawing group, and a copy of it asks the drawing group
// for a new drawing.
#include <cstdint>
#include <memory>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherDgRecord : public TEscherDataRecord {
public:
    static constexpr std::uint16_t RecType = 0xF008;

    // Registers as the drawing's Dg record; EscherDuplicatedDg for a second one.
    TEscherDgRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                    TEscherDwgGroupCache* dwgGroupCache, bool withBody = false);
    ~TEscherDgRecord() override;
    // csp = shapeCount, spidCur = shapeId + 1.
    static std::unique_ptr<TEscherDgRecord> CreateNew(std::int32_t drawingId, std::int64_t shapeId,
                                                      std::int32_t shapeCount, TEscherContainerRecord* parent,
                                                      TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // The copy belongs to a new drawing of the target's drawing group.
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;

    std::int32_t DrawingId() const { return Instance(); }
    std::uint32_t GetShapeCount() const { return Field(0); }
    std::uint32_t GetLastShapeId() const { return Field(4); }
    // One more shape: its id from the drawing group.
    std::int64_t NewShapeId();
    void ShapeRemoved();
    // The drawing goes as a whole: its id, its clusters and its shapes leave the drawing group's counts.
    void LeaveDrawingGroup();

private:
    std::uint32_t Field(std::size_t offset) const;
    void SetField(std::size_t offset, std::uint32_t value);
};

} // namespace sorvelin::engine
