/*
 * Answers lookups over the records of a sheet drawing and groups its option buttons. The indexes
 * hold plain pointers and catch up late: shapes are sorted at the next search, option records
 * whose shape has no id wait in a list, and client data records are indexed at the next lookup by
 * object id. Records therefore have to be taken out before they are freed. Regroup builds the
 * radio groups anew: it reads the chains stored in the buttons, places each button in a group box
 * or the sheet's group, and writes the chains back.
 */
#include "engine/drawing/EscherCaches.h"

#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

void TEscherAnchorCache::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                            const TSheetInfo* sheetInfo, bool forceMove) {
    for (TEscherBaseClientAnchorRecord* anchor : FItems)
        anchor->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, forceMove);
}

// Stable, so shapes with equal ids keep their present order.
void TEscherShapeCache::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(), [](const TEscherSpRecord* a, const TEscherSpRecord* b) {
        return a->ShapeIdOrNone() < b->ShapeIdOrNone();
    });
    FSorted = true;
    FChanged = true;
}

// Among equal ids the first is found. With ids 1025 and 1027, a search for 1026 returns false and
// index 1.
bool TEscherShapeCache::Find(std::int64_t shapeId, std::int32_t& index) {
    if (!FSorted) Sort();
    const auto at = std::lower_bound(FItems.begin(), FItems.end(), shapeId,
                                     [](const TEscherSpRecord* a, std::int64_t id) { return a->ShapeIdOrNone() < id; });
    index = static_cast<std::int32_t>(at - FItems.begin());
    return at != FItems.end() && (*at)->ShapeIdOrNone() == shapeId;
}

namespace {

// The id of the shape the option record belongs to; -1 while its container has no Sp with an id.
std::int64_t ShapeIdOfOpt(const TEscherOPTRecord* opt) {
    const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(opt->GetParent());
    const TEscherSpRecord* sp = shape ? shape->Sp() : nullptr;
    return sp ? sp->ShapeIdOrNone() : -1;
}

constexpr std::int64_t ClusterSize = 1024;

} // namespace

// Two records may bring the same id; the later one takes the place in FById, while FIdOf keeps
// both.
void TEscherOptByNameCache::AddById(TEscherOPTRecord* opt) {
    const std::int64_t id = ShapeIdOfOpt(opt);
    if (id < 0) {
        FPending.push_back(opt);
        return;
    }
    NoteCluster(id);
    FById[id] = opt;
    FIdOf[opt] = id;
}

// Ids 2048 to 3071 all fall in cluster 2, which is entered once, at its sorted place.
void TEscherOptByNameCache::NoteCluster(std::int64_t shapeId) {
    const std::int64_t cluster = shapeId / ClusterSize;
    const auto at = std::lower_bound(FClusters.begin(), FClusters.end(), cluster);
    if (at == FClusters.end() || *at != cluster) FClusters.insert(at, cluster);
}

void TEscherOptByNameCache::FlushPending() {
    if (FPending.empty()) return;
    std::vector<TEscherOPTRecord*> pending;
    // AddById may put a record back into FPending, so the loop walks a list of its own.
    pending.swap(FPending);
    // A record whose container still has no shape id (a damaged tree) stays unfound by id.
    for (TEscherOPTRecord* opt : pending)
        AddById(opt);
}

// Works from the id noted when the record was indexed, so the entry is still found after the
// shape's id has changed.
void TEscherOptByNameCache::RemoveOpt(const TEscherOPTRecord* opt) {
    std::erase(FPending, opt);
    const auto known = FIdOf.find(opt);
    if (known == FIdOf.end()) return;
    const std::int64_t id = known->second;
    FIdOf.erase(known);
    const auto entry = FById.find(id);
    // Another record may have taken over this id since; its entry has to stay.
    if (entry != FById.end() && entry->second == opt) RemoveById(id);
}

void TEscherOptByNameCache::RemoveById(std::int64_t shapeId) {
    FlushPending();
    const auto entry = FById.find(shapeId);
    if (entry == FById.end()) return;
    FIdOf.erase(entry->second);
    FById.erase(entry);
    // The cluster goes only when no other indexed shape lies in it: with ids 1025 and 1030,
    // removing 1025 keeps cluster 1.
    const std::int64_t cluster = shapeId / ClusterSize;
    for (const auto& [id, opt] : FById)
        if (id / ClusterSize == cluster) return;
    std::erase(FClusters, cluster);
}

// Repeats are not checked: a record added twice under one name counts as two, and FindByName then
// returns null.
void TEscherOptByNameCache::AddByName(TEscherOPTRecord* opt, const std::u16string& name) {
    if (name.empty()) return;
    FByName[name].push_back(opt);
}

void TEscherOptByNameCache::RemoveByName(const TEscherOPTRecord* opt, const std::u16string& name) {
    const auto chain = FByName.find(name);
    if (chain == FByName.end()) return;
    std::erase(chain->second, opt);
    if (chain->second.empty()) FByName.erase(chain);
}

TEscherOPTRecord* TEscherOptByNameCache::FindByName(const std::u16string& name) const {
    const auto chain = FByName.find(name);
    return chain != FByName.end() && chain->second.size() == 1 ? chain->second.front() : nullptr;
}

std::u16string TEscherOptByNameCache::GetPathByName(const std::u16string& name) const {
    return FindByName(name) ? u"@" + name : std::u16string();
}

TEscherOPTRecord* TEscherOptByNameCache::FindById(std::int64_t shapeId) {
    FlushPending();
    const auto entry = FById.find(shapeId);
    return entry == FById.end() ? nullptr : entry->second;
}

TEscherOPTRecord* TEscherOptByNameCache::FindByIdText(std::u16string_view text) {
    // With 18 digits at most, the largest value is 10^18 - 1, which fits 64 bits, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > 18) return nullptr;
    std::int64_t id = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return nullptr;
        id = id * 10 + (c - u'0');
    }
    return FindById(id);
}

std::vector<std::int64_t> TEscherOptByNameCache::GetClusters() {
    FlushPending();
    return FClusters;
}

void TEscherObjCache::Remove(TEscherClientDataRecord* record) {
    FRecords.Remove(record);
    if (FById) {
        auto found = FById->find(record->GetObjId());
        if (found != FById->end() && found->second == record) FById->erase(found);
    }
    // Later records move down one place. With 5 indexed records, one removed and one added, a
    // count left at 5 would equal the new total, and FindByObjId would pass over the added record.
    if (FIndexedCount > 0) --FIndexedCount;
}

TEscherClientDataRecord* TEscherObjCache::FindByObjId(std::int32_t id) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FById) FById = std::make_unique<std::unordered_map<std::int32_t, TEscherClientDataRecord*>>();
        // Runs backwards so that, of the records indexed in one pass, the earliest in the list
        // wins a shared id.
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
    if (Dg && Dg != record) Raise(TEngineError::EscherDuplicatedDg);
    Dg = record;
}

namespace {

constexpr std::int32_t OptionButtonType = 12;
constexpr std::int32_t GroupBoxType = 19;

TMsObj* ObjOf(const TEscherClientDataRecord* record) {
    return record ? dynamic_cast<TMsObj*>(record->ClientData()) : nullptr;
}

// The cell anchor of the top-level object that holds the record.
TClientAnchor SheetAnchorOf(const TEscherClientDataRecord* record, const TEscherContainerRecord* patriarch) {
    // Climbs to the child of the patriarch, so a button inside a group is placed by the group's
    // anchor, not its own.
    const TEscherContainerRecord* object = record->GetParent();
    while (object && object->GetParent() && object->GetParent() != patriarch)
        object = object->GetParent();
    // A group's own shape is its first child.
    if (object && !dynamic_cast<const TEscherSpContainerRecord*>(object) && object->Children().Count() > 0)
        object = dynamic_cast<const TEscherContainerRecord*>(object->Children().GetItem(0));
    for (std::int32_t i = 0; object && i < object->Children().Count(); ++i)
        if (auto* anchor = dynamic_cast<const TEscherImageAnchorRecord*>(object->Children().GetItem(i)))
            return anchor->GetAnchor();
    return TClientAnchor::CreateInvalid();
}

} // namespace

void TRadioButtonCache::Regroup(const TEscherObjCache& objects, const TEscherContainerRecord* patriarch) {
    // Group 0 is the sheet's own and exists even without a group box; boxes follow from 1 in the
    // order of the client data.
    FGroups.assign(1, TRadioGroupCache());
    FByButtonId.clear();
    std::vector<TEscherClientDataRecord*> pending;
    for (std::int32_t i = 0; i < objects.Count(); ++i) {
        TEscherClientDataRecord* record = objects.GetItem(i);
        const TMsObj* obj = ObjOf(record);
        if (!obj) continue;
        if (obj->GetObjectType() == GroupBoxType) FGroups.push_back({record, {}});
        if (obj->GetObjectType() == OptionButtonType) pending.push_back(record);
    }
    // The chains as read, before receiving a button rewrites them.
    std::unordered_map<std::int32_t, TEscherClientDataRecord*> followers;
    std::unordered_map<const TEscherClientDataRecord*, std::int32_t> nextIds;
    for (TEscherClientDataRecord* button : pending) {
        nextIds[button] = ObjOf(button)->GetNextRadioId();
        if (!ObjOf(button)->GetFirstRadio()) followers.emplace(ObjOf(button)->GetId(), button);
    }
    std::vector<TEscherClientDataRecord*> left;
    // First buttons open the groups, one to each; one that finds no empty group waits in left with
    // the followers.
    for (TEscherClientDataRecord* button : pending)
        if (!ObjOf(button)->GetFirstRadio() || !Assign(button, false, patriarch)) left.push_back(button);
    for (std::size_t g = 0; g < FGroups.size(); ++g) {
        if (FGroups[g].Buttons.size() != 1) continue;
        // Take buttons 5, 6 and 7 with next ids 6, 7 and 5, where 5 is the first. It has opened
        // the group, 6 and 7 are received in turn, and the walk ends at 5, which is not among the
        // followers.
        std::int32_t next = nextIds[FGroups[g].Buttons.back()];
        // Each follower is taken once, so a chain that loops back on itself ends.
        for (auto found = followers.find(next); found != followers.end(); found = followers.find(next)) {
            TEscherClientDataRecord* button = found->second;
            followers.erase(found);
            next = nextIds[button];
            if (const auto at = std::find(left.begin(), left.end(), button); at != left.end()) left.erase(at);
            Receive(g, button);
        }
    }
    // Buttons that no chain reached go by position alone, into groups that may already have
    // buttons.
    for (TEscherClientDataRecord* button : left)
        Assign(button, true, patriarch);
}

// The first box in order that contains the anchor wins. Unforced, only empty groups qualify, and
// false means that none took the button. Forced, the sheet's group takes whatever no box contains,
// so the result is true.
bool TRadioButtonCache::Assign(TEscherClientDataRecord* button, bool forced, const TEscherContainerRecord* patriarch) {
    const TClientAnchor anchor = SheetAnchorOf(button, patriarch);
    for (std::size_t g = 1; g < FGroups.size(); ++g) {
        if (!forced && !FGroups[g].Buttons.empty()) continue;
        if (SheetAnchorOf(FGroups[g].GroupBox, patriarch).Contains(anchor)) {
            Receive(g, button);
            return true;
        }
    }
    if (!forced && !FGroups[0].Buttons.empty()) return false;
    Receive(0, button);
    return true;
}

// Keeps the group's chain a ring: after buttons 5 and 6, a third button 7 makes 6 point to 7 and 7
// point back to 5. A lone button points to itself. Later buttons take over the linked cell of the
// first, which keeps its own.
void TRadioButtonCache::Receive(std::size_t groupIndex, TEscherClientDataRecord* button) {
    TRadioGroupCache& group = FGroups[groupIndex];
    TMsObj* obj = ObjOf(button);
    if (group.Buttons.empty())
        obj->SetFirstRadio(true);
    else {
        const TMsObj* first = ObjOf(group.Buttons.front());
        ObjOf(group.Buttons.back())->SetNextRadioId(obj->GetId());
        obj->SetFirstRadio(false);
        const TParsedTokenList* link = first->GetLinkedCellTokens();
        obj->SetLinkedCellTokens(link ? link->Clone(false, nullptr) : nullptr);
    }
    group.Buttons.push_back(button);
    obj->SetNextRadioId(ObjOf(group.Buttons.front())->GetId());
    FByButtonId[obj->GetId()] = static_cast<std::int32_t>(groupIndex);
}

std::int32_t TRadioButtonCache::GroupOfButton(std::int32_t objectId) const {
    const auto found = FByButtonId.find(objectId);
    return found == FByButtonId.end() ? -1 : found->second;
}

// In a group of three, n = 2 gives the states 0, 1, 0, and n = 0 clears them all. A group index
// out of range throws, since GetGroup uses at.
void TRadioButtonCache::SelectButton(std::int32_t groupIndex, std::int32_t n) {
    const std::vector<TEscherClientDataRecord*>& buttons = GetGroup(groupIndex).Buttons;
    for (std::size_t k = 0; k < buttons.size(); ++k)
        ObjOf(buttons[k])->SetCheckState(n == static_cast<std::int32_t>(k) + 1 ? 1 : 0);
}

} // namespace sorvelin::engine
