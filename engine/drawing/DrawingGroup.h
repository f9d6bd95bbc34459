#pragma once
// A drawing group of the workbook: the root of the Office Art tree shared by
// the drawings it serves, with the Dgg record that hands out drawing and shape
// ids and the blip store of their pictures. One serves the sheets' drawings
// (MSODRAWINGGROUP records), one the header and footer pictures (HFPicture
// records, each after a 14-byte prefix).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/SheetDrawing.h"

namespace sorvelin::engine {

class TBaseRecordLoader;
class TEscherBStoreRecord;
class TEscherContainerRecord;
class TEscherDggRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TxBaseRecord;

class TDrawingGroup : public IDrawingGroup {
public:
    // (0x00EB, 0) for the sheets' group, (0x0866, 14) for the header and footer pictures.
    TDrawingGroup(std::int32_t recordId, std::int32_t prefixLength);
    ~TDrawingGroup() override;

    // Reads the tree from the first record on, taking further records of the
    // group's id from the loader; FileInvalid for a second load, for a
    // record of another id before the tree is complete, or client data in it.
    void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TxBaseRecord> firstRecord, bool chartFlag);
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    std::int64_t TotalSize(const TSaveData& saveData) override;
    std::int32_t BlipCount() const override;

    // The container, the Dgg record and the blip store, where missing.
    void EnsureRecords();
    void NumberBlips();
    TEscherBStoreRecord* GetBStore() const;
    TEscherDggRecord* GetDgg() const;
    TEscherContainerRecord* DggContainer() const { return FDggContainer.get(); }
    TEscherDwgGroupCache* GroupCache() const { return FGroupCache.get(); }
    // Frees the tree and starts a new group cache.
    void Clear();
    void DropWhenUnused();
    void SetDestroying();
    bool HasPrefix() const { return !FRecordPrefix.empty(); }
    std::int32_t RecordId() const { return FRecordId; }

private:
    std::int64_t SaveOrSize(IDataStream* stream, const TSaveData& saveData);

    std::unique_ptr<TEscherDwgGroupCache> FGroupCache;
    std::unique_ptr<TEscherDwgCache> FDwgCache;
    std::unique_ptr<TEscherContainerRecord> FDggContainer;
    std::int32_t FRecordId;
    std::vector<std::uint8_t> FRecordPrefix;
};

} // namespace sorvelin::engine
