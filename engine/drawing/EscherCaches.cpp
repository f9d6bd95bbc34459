#include "engine/drawing/EscherCaches.h"

#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

void TEscherAnchorCache::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                            const TSheetInfo* sheetInfo, bool forceMove) {
    for (TEscherBaseClientAnchorRecord* anchor : FItems)
        anchor->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, forceMove);
}

void TEscherObjCache::Remove(TEscherClientDataRecord* record) {
    FRecords.Remove(record);
    if (FById) {
        auto found = FById->find(record->GetObjId());
        if (found != FById->end() && found->second == record) FById->erase(found);
    }
    if (FIndexedCount > 0) --FIndexedCount;
}

TEscherClientDataRecord* TEscherObjCache::FindByObjId(std::int32_t id) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FById) FById = std::make_unique<std::unordered_map<std::int32_t, TEscherClientDataRecord*>>();
        for (std::int32_t i = FRecords.Count() - 1; i >= FIndexedCount; --i) {
            TEscherClientDataRecord* record = FRecords.GetItem(i);
            (*FById)[record->GetObjId()] = record;
        }
        FIndexedCount = FRecords.Count();
    }
    auto found = FById->find(id);
    return found == FById->end() ? nullptr : found->second;
}

void TEscherDwgCache::RegisterDg(TEscherDgRecord* record) {
    if (Dg && Dg != record) RaiseAdapterError(22);
    Dg = record;
}

} // namespace sorvelin::engine
