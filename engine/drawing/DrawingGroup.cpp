/*
 * Builds, reads, measures and writes one drawing group's record tree, whose root is FDggContainer.
 * The tree comes from LoadFromStream or, piece by piece, from EnsureRecords; GetDgg and GetBStore
 * then find its two main records through the group cache instead of searching the children. Both
 * caches are handed to the container as raw pointers, so they have to outlive it. Clear, and
 * DropWhenUnused through it, bring the object back to a state in which either way of filling it
 * works again.
 */
#include "engine/drawing/DrawingGroup.h"

#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"

namespace sorvelin::engine {

TDrawingGroup::TDrawingGroup(std::int32_t recordId, std::int32_t prefixLength)
    : FGroupCache(std::make_unique<TEscherDwgGroupCache>()), FRecordId(recordId),
      FRecordPrefix(static_cast<std::size_t>(prefixLength), 0) {
    // A shorter prefix stays all zeros, and a length of 0 leaves the vector empty, which is what
    // HasPrefix tests.
    if (prefixLength >= 14) {
        PutUInt16(FRecordPrefix, 0, recordId);
        FRecordPrefix[12] = 2; // the workbook's drawing group
    }
}

TDrawingGroup::~TDrawingGroup() {
    // The flag has to be up before the tree goes, while the cache that carries it still exists.
    SetDestroying();
    FDggContainer.reset();
}

void TDrawingGroup::SetDestroying() {
    if (FDwgCache) FDwgCache->TearingDown = true;
}

void TDrawingGroup::Clear() {
    // The container goes first because it holds pointers to both caches. Pointers got earlier from
    // GetDgg, GetBStore or GroupCache are dead after this call.
    FDggContainer.reset();
    FGroupCache = std::make_unique<TEscherDwgGroupCache>();
    FDwgCache.reset();
}

void TDrawingGroup::DropWhenUnused() {
    if (FDggContainer && (!GetDgg() || GetDgg()->HasNoDrawings())) Clear();
}

TEscherBStoreRecord* TDrawingGroup::GetBStore() const {
    return FGroupCache->BStore();
}

TEscherDggRecord* TDrawingGroup::GetDgg() const {
    return FGroupCache->Dgg();
}

std::int32_t TDrawingGroup::BlipCount() const {
    const TEscherBStoreRecord* store = GetBStore();
    return store ? store->Count() : 0;
}

void TDrawingGroup::NumberBlips() {
    if (TEscherBStoreRecord* store = GetBStore()) store->NumberBlips();
}

void TDrawingGroup::EnsureRecords() {
    if (!FDwgCache) FDwgCache = std::make_unique<TEscherDwgCache>();
    if (!FDggContainer) {
        FDggContainer = std::make_unique<TEscherContainerRecord>(MakeEscherHeader(0xF, 0xF000, 0), nullptr,
                                                                 FDwgCache.get(), FGroupCache.get());
        FDggContainer->SetLoadedAll();
    }
    TEscherRecordList& children = FDggContainer->Children();
    // The Dgg record goes in first at position 0, so a new blip store lands at 1, right behind it.
    if (!GetDgg()) children.Insert(0, TEscherDggRecord::CreateNew(FDggContainer.get(), FGroupCache.get()));
    if (!GetBStore())
        children.Insert(std::min(1, children.Count()),
                        TEscherBStoreRecord::CreateNew(FDggContainer.get(), FGroupCache.get()));
}

void TDrawingGroup::LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TxBaseRecord> firstRecord,
                                   bool chartFlag) {
    if (!FDwgCache) FDwgCache = std::make_unique<TEscherDwgCache>();
    // A tree made by EnsureRecords also counts as loaded; Clear has to run before another load.
    if (FDggContainer) RaiseFileInvalid();
    TEscherRecordCursor cursor(std::move(firstRecord), &loader, FRecordId,
                               static_cast<std::int32_t>(FRecordPrefix.size()));
    std::uint8_t bytes[EscherHeaderSize];
    cursor.Read(bytes, EscherHeaderSize, true);
    FDggContainer =
        std::make_unique<TEscherContainerRecord>(ReadEscherHeader(bytes), nullptr, FDwgCache.get(), FGroupCache.get());
    while (!FDggContainer->Loaded()) {
        std::int32_t kind = 0;
        // A drawing group holds no shapes, so nothing of it waits for an OBJ or TXO record.
        if (FDggContainer->WaitingClientData(kind)) RaiseFileInvalid();
        // The tree may span several records, so the next one is fetched once the current one is
        // spent and the container still lacks data.
        if (cursor.UsedUp()) cursor.NextRecord();
        LoadEscherContainer(*FDggContainer, cursor, FDwgCache.get(), FGroupCache.get(), &loader, chartFlag,
                            HasPrefix());
    }
}

std::int64_t TDrawingGroup::SaveOrSize(IDataStream* stream, const TSaveData& saveData) {
    // A null stream means measure without writing, so TotalSize and SaveToStream share one path.
    // Without a tree the size is 0 and nothing is written.
    return FDggContainer ? SaveOrSizeEscherRecords(*FDggContainer, FRecordId, FRecordPrefix, stream, saveData) : 0;
}

void TDrawingGroup::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    SaveOrSize(&stream, saveData);
}

std::int64_t TDrawingGroup::TotalSize(const TSaveData& saveData) {
    return SaveOrSize(nullptr, saveData);
}

} // namespace sorvelin::engine
