/*
 * Hands out drawing and shape ids from a table kept as raw bytes in FData: four 32-bit totals
 * (next shape id, cluster count, shapes, drawings), then 8-byte entries holding a drawing id and
 * the number of ids used. Entry i owns the 1,024 ids from (i + 1) * 1024 on. NewDrawing claims an
 * entry, NewShapeId takes ids from it or claims another, and RemoveDrawing frees entries by
 * setting their drawing id to 0.
 */
#include "engine/drawing/EscherDggRecord.h"

#include <algorithm>

#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

void TEscherDwgGroupCache::RegisterBStore(TEscherBStoreRecord* record) {
    // Registering the same record again is allowed; only a different one is a duplicate.
    if (FBStore && FBStore != record) Raise(TEngineError::EscherDuplicatedBStore);
    FBStore = record;
}

void TEscherDwgGroupCache::RegisterDgg(TEscherDggRecord* record) {
    if (FDgg && FDgg != record) Raise(TEngineError::EscherDuplicatedDgg);
    FDgg = record;
}

TEscherDggRecord::TEscherDggRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                   TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache) {
    if (dwgGroupCache) dwgGroupCache->RegisterDgg(this);
}

TEscherDggRecord::~TEscherDggRecord() {
    if (FDwgGroupCache && !(FDwgCache && FDwgCache->TearingDown)) FDwgGroupCache->UnregisterDgg(this);
}

std::unique_ptr<TEscherDggRecord> TEscherDggRecord::CreateNew(TEscherContainerRecord* parent,
                                                              TEscherDwgGroupCache* dwgGroupCache) {
    auto dgg = std::make_unique<TEscherDggRecord>(MakeEscherHeader(0, 0xF006, 16), parent, nullptr, dwgGroupCache);
    // The body has to exist before the SetField calls, which raise an error for a field past its
    // end.
    dgg->FData.assign(16, 0);
    dgg->SetField(0, 2);
    dgg->SetField(4, 1);
    dgg->SetLoadedAll();
    return dgg;
}

std::unique_ptr<TEscherRecord> TEscherDggRecord::DoCopy() const {
    // The copy is not registered: a group holds one Dgg record.
    auto copy = std::make_unique<TEscherDggRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

void TEscherDggRecord::AfterLoad() {
    // Drawing and shape ids are read from the table; a table that lies past the body is a damaged file.
    if (FData.size() < 16) RaiseFileInvalid();
    const std::uint64_t declared = Field(4);
    // The stored count is one more than the number of entries: a count of 3 needs 16 + 8 * 2 = 32
    // bytes. The sum is done in 64 bits, so a huge count cannot wrap round and pass.
    if (declared > 0 && 16 + 8 * (declared - 1) > FData.size()) RaiseFileInvalid();
}

std::uint32_t TEscherDggRecord::Field(std::size_t offset) const {
    if (offset + 4 > FData.size()) RaiseFileInvalid();
    return BytesToUInt32(FData, offset);
}

void TEscherDggRecord::SetField(std::size_t offset, std::uint32_t value) {
    if (offset + 4 > FData.size()) RaiseFileInvalid();
    for (int i = 0; i < 4; ++i)
        FData[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::int32_t TEscherDggRecord::GetDrawingCount() const {
    return static_cast<std::int32_t>(Field(12));
}

void TEscherDggRecord::SetDrawingCount(std::int32_t value) {
    SetField(12, static_cast<std::uint32_t>(value));
}

std::int64_t TEscherDggRecord::FindOrAddCluster(std::int32_t& dgid, bool newDrawing, std::uint32_t count) {
    const std::int32_t entries = ClusterEntries();
    std::int32_t found = -1;
    if (newDrawing) {
        std::uint32_t largest = 0;
        for (std::int32_t i = 0; i < entries; ++i)
            largest = std::max(largest, ClusterDgid(i));
        // One above the largest id in use, so gaps are not filled: drawing ids 1, 0, 3 in the
        // table give id 4, placed in the free entry 1, whose first shape id is 2048.
        dgid = static_cast<std::int32_t>(largest + 1);
        for (std::int32_t i = 0; i < entries && found < 0; ++i)
            if (ClusterDgid(i) == 0) found = i;
    } else {
        // From the end back to the drawing's last cluster: the free one nearest the end.
        for (std::int32_t i = entries - 1; i >= 0; --i) {
            // Stopping at the drawing's own last entry keeps its shape ids rising, as a free entry
            // before that one would give lower ids.
            if (ClusterDgid(i) == static_cast<std::uint32_t>(dgid)) break;
            if (ClusterDgid(i) == 0) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        // The table grows by one entry at its end. Both size fields have to grow with FData, and
        // entries, read before the resize, is the index of the new one.
        FData.resize(FData.size() + 8, 0);
        FTotalDataSize += 8;
        FLoadedDataSize += 8;
        SetField(4, Field(4) + 1);
        found = entries;
    }
    SetField(16 + 8 * static_cast<std::size_t>(found), static_cast<std::uint32_t>(dgid));
    SetField(20 + 8 * static_cast<std::size_t>(found), count);
    return (static_cast<std::int64_t>(found) + 1) * ClusterSize;
}

void TEscherDggRecord::NewDrawing(std::int32_t& dgid, std::int64_t& firstShapeId) {
    firstShapeId = FindOrAddCluster(dgid, true, 0);
    SetDrawingCount(GetDrawingCount() + 1);
}

std::int64_t TEscherDggRecord::NewShapeId(std::int32_t dgid, std::int64_t lastId) {
    // The last id only picks the cluster; the position in it comes from the used count. With last
    // id 1025 and no ids used, cluster 0 gives id 1024, and the next call gives 1025.
    const std::int64_t cluster = lastId / ClusterSize - 1;
    std::int64_t id;
    if (cluster >= 0 && cluster < ClusterEntries() &&
        ClusterDgid(static_cast<std::int32_t>(cluster)) == static_cast<std::uint32_t>(dgid) &&
        ClusterUsed(static_cast<std::int32_t>(cluster)) < static_cast<std::uint32_t>(ClusterSize)) {
        const auto c = static_cast<std::int32_t>(cluster);
        id = (lastId / ClusterSize) * ClusterSize + ClusterUsed(c);
        SetField(20 + 8 * static_cast<std::size_t>(c), ClusterUsed(c) + 1);
    } else {
        // The cluster is full or belongs to another drawing, so a new one is claimed. Its first id
        // is handed out at once, hence a used count of 1 where NewDrawing passes 0.
        id = FindOrAddCluster(dgid, false, 1);
    }
    SetField(8, Field(8) + 1);
    if (static_cast<std::int64_t>(GetSpidMax()) < id + 1) SetField(0, static_cast<std::uint32_t>(id + 1));
    return id;
}

void TEscherDggRecord::ShapeRemoved() {
    ShapesRemoved(1);
}

// A file's counts may be short: they stop at 0 rather than wrap.
void TEscherDggRecord::ShapesRemoved(std::uint32_t count) {
    SetField(8, Field(8) - std::min(count, Field(8)));
}

void TEscherDggRecord::RemoveDrawing(std::int32_t dgid) {
    for (std::int32_t i = 0; i < ClusterEntries(); ++i)
        if (ClusterDgid(i) == static_cast<std::uint32_t>(dgid)) SetField(16 + 8 * static_cast<std::size_t>(i), 0);
    // The count drops by one per call, even if no entry had this id.
    if (GetDrawingCount() > 0) SetDrawingCount(GetDrawingCount() - 1);
}

} // namespace sorvelin::engine
