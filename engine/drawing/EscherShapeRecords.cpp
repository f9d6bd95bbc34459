/*
 * Keeps shape records, the drawing's indexes and the solver rules consistent while shapes are
 * loaded, created, copied, renumbered, saved and destroyed. An Sp record enters the drawing
 * cache's shape index when it is constructed with a cache or copied into a drawing, and its
 * destructor leaves the index and has the solver drop or untie the rules naming it. The solver
 * container registers itself as the single solver of that cache. In a copy batch the shapes must
 * come before the solver, which looks up their new ids to redirect its copied rules.
 */
#include "engine/drawing/EscherShapeRecords.h"

#include <map>

#include "engine/drawing/BaseClientData.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Matches by dynamic type, so a child of a derived class is found too; the first one in list order
// wins.
template <class T> T* FirstChild(const TEscherRecordList& children) {
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (auto* found = dynamic_cast<T*>(children.GetItem(i))) return found;
    return nullptr;
}

} // namespace

// ---- shape container ----

std::unique_ptr<TEscherRecord> TEscherSpContainerRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSpContainerRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    return copy;
}

TEscherSpRecord* TEscherSpContainerRecord::Sp() const {
    return FirstChild<TEscherSpRecord>(FChildren);
}

TEscherOPTRecord* TEscherSpContainerRecord::Opt() const {
    return FirstChild<TEscherOPTRecord>(FChildren);
}

// FirstChild will not do here: a text box record is also a client data record and could be
// returned in place of the object's data.
TEscherClientDataRecord* TEscherSpContainerRecord::ClientData() const {
    for (std::int32_t i = 0; i < FChildren.Count(); ++i) {
        auto* data = dynamic_cast<TEscherClientDataRecord*>(FChildren.GetItem(i));
        if (data && !dynamic_cast<TEscherClientTextBoxRecord*>(data)) return data;
    }
    return nullptr;
}

bool TEscherSpContainerRecord::IsOmittedFromXls() const {
    // The frame of a chart kept only as its xlsx part: an xls file would want the chart's records after the OBJ.
    const TEscherClientDataRecord* data = ClientData();
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    return object && object->IsXlsxChartFrame();
}

// SaveToStream, TotalSize and SplitRecords test the same condition and must go on doing so, or the
// sizes and breaks computed for the drawing would not match the bytes written.
void TEscherSpContainerRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    if (IsOmittedFromXls()) return;
    TEscherContainerRecord::SaveToStream(stream, saveData, breakList);
}

std::int64_t TEscherSpContainerRecord::TotalSize() const {
    return IsOmittedFromXls() ? 0 : TEscherContainerRecord::TotalSize();
}

void TEscherSpContainerRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                                            std::int32_t& pendingRecordId, TBreakList* breakList,
                                            std::int32_t continuationId, std::int32_t prefixLength) const {
    if (IsOmittedFromXls()) return;
    TEscherContainerRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                         prefixLength);
}

// ---- Sp ----

TEscherSpRecord::TEscherSpRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                 TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache, bool complete)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache, complete) {
    // DoCopy constructs with a null cache, so a detached copy is not indexed here; CopyTo adds it
    // later.
    if (FDwgCache) FDwgCache->Shapes.Add(this);
}

TEscherSpRecord::~TEscherSpRecord() {
    // While the whole drawing is being torn down, neither the index nor the solver is touched.
    if (!FDwgCache || FDwgCache->TearingDown) return;
    FDwgCache->Shapes.Remove(this);
    // Connectors, arcs and callouts must not name a shape that is gone.
    if (FDwgCache->Solver) FDwgCache->Solver->RemoveRulesOf(ShapeIdOrNone());
}

void TEscherSpRecord::AfterLoad() {
    // The constructor indexed this record before its body was read, so the index has to be told
    // once the id is known.
    TEscherDataRecord::AfterLoad();
    // The id arrived with the body.
    if (FDwgCache) FDwgCache->Shapes.ShapeIdChanged();
}

std::unique_ptr<TEscherSpRecord> TEscherSpRecord::CreateNew(std::int32_t verInstance, bool connector, bool hasAnchor,
                                                            bool hasShapeType, bool patriarch, bool child, bool group,
                                                            TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                            TEscherDwgGroupCache* dwgGroupCache, std::int64_t shapeId) {
    auto record = std::make_unique<TEscherSpRecord>(MakeEscherHeader(verInstance, EscherSpRecordType, 8), parent,
                                                    dwgCache, dwgGroupCache, true);
    record->SetShapeId(shapeId);
    record->SetFlags((group ? GroupFlag : 0) | (child ? ChildFlag : 0) | (patriarch ? PatriarchFlag : 0) |
                     (connector ? ConnectorFlag : 0) | (hasAnchor ? HasAnchorFlag : 0) |
                     (hasShapeType ? HasShapeTypeFlag : 0));
    // The body was filled by the two setters above instead of being read from a stream, so the
    // record is marked as loaded by hand.
    record->SetLoadedAll();
    return record;
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> copy = TEscherDataRecord::CopyTo(context);
    // The copy came from DoCopy without a cache, so its constructor could not add it to the
    // destination's index.
    if (context.DwgCache) context.DwgCache->Shapes.Add(static_cast<TEscherSpRecord*>(copy.get()));
    // Shape ids are unique in the workbook and come from the clusters the drawing group gives
    // each drawing; a copy without a drawing group (the Dg copy keeps its drawing) keeps its id.
    if (context.DwgCache && context.DwgCache->Dg && context.DwgGroupCache && context.DwgGroupCache->Dgg())
        static_cast<TEscherSpRecord&>(*copy).SetShapeId(context.DwgCache->Dg->NewShapeId());
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherSpRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSpRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::int64_t TEscherSpRecord::GetShapeId() const {
    return BytesToUInt32(FData, 0);
}

void TEscherSpRecord::SetShapeId(std::int64_t id) {
    // Makes room for the id when the body is still empty. The id is stored low byte first: 1025
    // becomes 01 04 00 00.
    if (FData.size() < 4) FData.resize(4);
    for (int i = 0; i < 4; ++i)
        FData[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
    if (!FDwgCache || FDwgCache->TearingDown) return;
    FDwgCache->Shapes.ShapeIdChanged();
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(FParent);
    // Refreshes the name index only when this is the container's own Sp and its options belong to
    // the same drawing cache.
    if (TEscherOPTRecord* opt = shape && shape->Sp() == this ? shape->Opt() : nullptr;
        opt && opt->DwgCache() == FDwgCache) {
        // The entry is taken out and added again so that it is filed under the new id.
        FDwgCache->OptsByName.RemoveOpt(opt);
        FDwgCache->OptsByName.AddById(opt);
    }
}

std::uint32_t TEscherSpRecord::GetFlags() const {
    return BytesToUInt32(FData, 4);
}

void TEscherSpRecord::SetFlags(std::uint32_t flags) {
    // Bytes added by the resize are zero, so setting flags before an id leaves the id 0.
    if (FData.size() < 8) FData.resize(8);
    for (int i = 0; i < 4; ++i)
        FData[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(flags >> (8 * i));
}

void TEscherSpRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    const std::int32_t type = GetShapeType();
    // Types below 1000 are written unchanged. So is a body too short to hold the flags, which the
    // substitution may need to read.
    if (type < 1000 || FData.size() < 8) {
        TEscherDataRecord::SaveToStream(stream, saveData, breakList);
        return;
    }
    // Header word and body are both kept, since the substitution changes the first and may change
    // the flags in the second.
    const std::int32_t word = FVerInstance;
    const std::vector<std::uint8_t> data = FData;
    // Types from 1000 up without a case below are written as type 0.
    std::int32_t substitute = 0;
    if (type == 1021) substitute = 13;
    if (type == 1047) {
        substitute = 8;
        // Toggles the flip instead of setting it, so a shape that was already flipped is written
        // unflipped.
        SetFlags(GetFlags() ^ FlipVFlag);
    }
    // The type goes in the upper 12 bits and the version stays in the low 4: type 13 with version
    // 2 gives 0xD2.
    FVerInstance = (substitute << 4) | (word & 0xF);
    try {
        TEscherDataRecord::SaveToStream(stream, saveData, breakList);
    } catch (...) {
        FVerInstance = word;
        FData = data;
        throw;
    }
    FVerInstance = word;
    FData = data;
}

// ---- solver container ----

TEscherSolverContainerRecord::TEscherSolverContainerRecord(const TEscherRecordHeader& header,
                                                           TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                           TEscherDwgGroupCache* dwgGroupCache)
    : TEscherContainerRecord(header, parent, dwgCache, dwgGroupCache) {
    Register();
}

TEscherSolverContainerRecord::~TEscherSolverContainerRecord() {
    // Clears the slot only if it points here; a detached copy was never registered.
    if (FDwgCache && FDwgCache->Solver == this) FDwgCache->Solver = nullptr;
}

void TEscherSolverContainerRecord::Register() {
    if (!FDwgCache) return;
    // Registering the same container twice is harmless; a second one raises before the slot
    // changes.
    if (FDwgCache->Solver && FDwgCache->Solver != this) Raise(TEngineError::EscherDuplicatedSolver);
    FDwgCache->Solver = this;
}

std::unique_ptr<TEscherRecord> TEscherSolverContainerRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSolverContainerRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    // Carried over so that rule ids created in the copy continue after those it already holds.
    copy->FLastRuleId = FLastRuleId;
    return copy;
}

void CollectCopiedShapeIds(const TEscherRecord& record, std::uint64_t stamp,
                           std::map<std::uint32_t, std::uint32_t>& ids) {
    if (const auto* sp = dynamic_cast<const TEscherSpRecord*>(&record)) {
        // Shapes without a copy in this batch are left out, as are bodies too short for an id, on
        // which GetShapeId would raise.
        if (const auto* copy = dynamic_cast<const TEscherSpRecord*>(sp->GetCopy(stamp)); copy && sp->Data().size() >= 4)
            ids[static_cast<std::uint32_t>(sp->GetShapeId())] = static_cast<std::uint32_t>(copy->GetShapeId());
        return;
    }
    if (!record.IsContainer()) return;
    const TEscherRecordList& children = static_cast<const TEscherContainerRecord&>(record).Children();
    for (std::int32_t i = 0; i < children.Count(); ++i)
        CollectCopiedShapeIds(*children.GetItem(i), stamp, ids);
}

std::unique_ptr<TEscherRecord> TEscherSolverContainerRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> copy = TEscherContainerRecord::CopyTo(context);
    auto& solver = static_cast<TEscherSolverContainerRecord&>(*copy);
    // DoCopy built the copy without a cache, so it registers only now, and raises if the
    // destination already has a solver.
    solver.Register();
    std::map<std::uint32_t, std::uint32_t> ids;
    // Searches from the root of the source tree, because the shapes lie outside the solver
    // container.
    if (const TEscherContainerRecord* root = GetRootContainer()) CollectCopiedShapeIds(*root, context.Stamp, ids);
    if (ids.empty()) return copy;
    const auto mapped = [&](std::uint32_t id) {
        auto it = ids.find(id);
        // An id that was not copied stays as it is.
        return it == ids.end() ? id : it->second;
    };
    for (std::int32_t i = 0; i < solver.Children().Count(); ++i) {
        TEscherRecord* rule = solver.Children().GetItem(i);
        if (auto* connector = dynamic_cast<TEscherConnectorRuleRecord*>(rule)) {
            // Each field is mapped once from its old value. With 1025 to 2049 and 2049 to 3073 in
            // the map, a field holding 1025 ends as 2049.
            for (std::int32_t k = 0; k < 3; ++k)
                connector->SetShapeIdAt(k, mapped(connector->GetShapeIdAt(k)));
        } else if (auto* arc = dynamic_cast<TEscherArcRuleRecord*>(rule)) {
            arc->SetShapeId(mapped(arc->GetShapeId()));
        } else if (auto* callout = dynamic_cast<TEscherCallOutRuleRecord*>(rule)) {
            callout->SetShapeId(mapped(callout->GetShapeId()));
        }
    }
    return copy;
}

void TEscherSolverContainerRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    // Set at save time because rules come and go: three rules give 0x3F, the count above the
    // container version 0xF.
    FVerInstance = ((FChildren.Count() & 0xFFF) << 4) | 0xF;
    TEscherContainerRecord::SaveToStream(stream, saveData, breakList);
}

std::int64_t TEscherSolverContainerRecord::NewRuleId() {
    // Starts from 0, so the first id is 2; after UpdateMaxRuleId(7) the next one is 9.
    FLastRuleId += 2;
    return FLastRuleId;
}

void TEscherSolverContainerRecord::RemoveRulesOf(std::int64_t shapeId) {
    // Filters out the -1 that ShapeIdOrNone returns for a body without an id, and values the cast
    // below would truncate.
    if (shapeId <= 0 || shapeId > 0xFFFFFFFF) return;
    // Runs backwards so that a deletion does not shift the rules still to be visited.
    for (std::int32_t i = FChildren.Count() - 1; i >= 0; --i)
        if (auto* rule = dynamic_cast<TRuleRecord*>(FChildren.GetItem(i));
            rule && rule->RemoveShapeRef(static_cast<std::uint32_t>(shapeId)))
            FChildren.Delete(i);
}

void TEscherSolverContainerRecord::UpdateMaxRuleId(std::int64_t id) {
    // Only ever raises the mark, so ids may be reported in any order.
    if (id > FLastRuleId) FLastRuleId = id;
}

} // namespace sorvelin::engine
