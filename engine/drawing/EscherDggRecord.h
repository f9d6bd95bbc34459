#pragma once
// The drawing group record (0xF006): it hands out drawing ids and shape ids in
// clusters of 1,024, one cluster table entry per cluster.
#include <cstdint>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherDggRecord : public TEscherDataRecord {
public:
    static constexpr std::int32_t ClusterSize = 1024;

    TEscherDggRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                     TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherDggRecord() override;
    // Version 0, length 16: next shape id 2, one cluster entry counted, no
    // shapes, no drawings, no cluster; registered with the group cache.
    static std::unique_ptr<TEscherDggRecord> CreateNew(TEscherContainerRecord* parent,
                                                       TEscherDwgGroupCache* dwgGroupCache);

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // Once the body is complete: FileInvalid when the record is shorter than
    // its 16 fixed bytes or the cluster count names entries past the body.
    void AfterLoad() override;

    // A new drawing: its id and the first shape id of its cluster.
    void NewDrawing(std::int32_t& dgid, std::int64_t& firstShapeId);
    // The next shape id of the drawing after lastId.
    std::int64_t NewShapeId(std::int32_t dgid, std::int64_t lastId);
    void ShapeRemoved();
    // The shapes of a drawing that goes as a whole.
    void ShapesRemoved(std::uint32_t count);
    void RemoveDrawing(std::int32_t dgid);
    bool HasNoDrawings() const { return GetDrawingCount() <= 0; }
    std::int32_t GetDrawingCount() const;
    void SetDrawingCount(std::int32_t value);

    std::uint32_t GetSpidMax() const { return Field(0); }
    std::uint32_t GetClusterCount() const { return Field(4); }
    std::uint32_t GetShapeCount() const { return Field(8); }
    std::int32_t ClusterEntries() const {
        return FData.size() < 16 ? 0 : static_cast<std::int32_t>((FData.size() - 16) / 8);
    }
    std::uint32_t ClusterDgid(std::int32_t i) const { return Field(16 + 8 * static_cast<std::size_t>(i)); }
    std::uint32_t ClusterUsed(std::int32_t i) const { return Field(20 + 8 * static_cast<std::size_t>(i)); }

private:
    std::uint32_t Field(std::size_t offset) const;
    void SetField(std::size_t offset, std::uint32_t value);
    // The first shape id of the cluster given to the drawing.
    std::int64_t FindOrAddCluster(std::int32_t& dgid, bool newDrawing, std::uint32_t count);
};

} // namespace sorvelin::engine
