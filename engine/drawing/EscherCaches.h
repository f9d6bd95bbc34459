#pragma once
// Indexes a sheet drawing keeps over the records of its Office Art tree: the
// client anchors of its objects in stacking order and the client data records
// with a lookup by object id. None owns a record; the records add and remove
// themselves as they are created, copied and freed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEscherBaseClientAnchorRecord;
class TEscherClientDataRecord;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TEscherSpRecord;
struct TSheetInfo;
struct TXlsCellRange;

template <typename T> class TEscherRecordCache : public TDevuRerObject {
public:
    void Add(T* record) {
        FItems.push_back(record);
        FSorted = false;
        FChanged = true;
    }
    void Remove(const T* record) {
        // Records leave in any order; the newest are the likeliest to go first.
        for (std::size_t i = FItems.size(); i > 0; --i)
            if (FItems[i - 1] == record) {
                Delete(static_cast<std::int32_t>(i - 1));
                return;
            }
    }
    void Delete(std::int32_t index) {
        CheckIndex(index);
        FItems.erase(FItems.begin() + index);
        FChanged = true;
    }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    T* GetItem(std::int32_t index) const {
        CheckIndex(index);
        return FItems[static_cast<std::size_t>(index)];
    }
    void Exchange(std::int32_t i, std::int32_t j) {
        CheckIndex(i);
        CheckIndex(j);
        std::swap(FItems[static_cast<std::size_t>(i)], FItems[static_cast<std::size_t>(j)]);
        FSorted = false;
    }
    std::int32_t RealIndex(std::int32_t index) const { return index; }
    bool Sorted() const { return FSorted; }
    bool Changed() const { return FChanged; }
    void ClearChanged() { FChanged = false; }

protected:
    void CheckIndex(std::int32_t index) const {
        if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    }
    std::vector<T*> FItems;
    bool FSorted = false;
    bool FChanged = false;
};

// The client anchors of a drawing in stacking order.
class TEscherAnchorCache : public TEscherRecordCache<TEscherBaseClientAnchorRecord> {
public:
    // Every anchor in order follows the inserted (or, with negative counts, deleted) block.
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo, bool forceMove);
};

// The Sp records of a drawing, searched by shape id.
class TEscherShapeCache : public TEscherRecordCache<TEscherSpRecord> {
public:
    // Shape ids ascending; sets Sorted and Changed.
    void Sort();
    // Binary search, sorting first when unsorted: the index found, or where the id would go.
    bool Find(std::int64_t shapeId, std::int32_t& index);
    // A shape took another id: the order must be made again before the next search.
    void ShapeIdChanged() { FSorted = false; }
};

// Every option record of a drawing (also inside groups) in the order they were loaded or made; the
// objects' option indexes are positions here.
class TEscherOPTCache : public TEscherRecordCache<TEscherOPTRecord> {};

// The option records of a drawing by shape name and by shape id. A name two shapes carry finds
// neither; a record whose shape has no id yet waits until the next lookup by id.
class TEscherOptByNameCache : public TDevuRerObject {
public:
    void AddById(TEscherOPTRecord* opt);
    // Drops the record wherever the id index holds it (before it is freed, or when its id changes).
    void RemoveOpt(const TEscherOPTRecord* opt);
    void RemoveById(std::int64_t shapeId);
    void AddByName(TEscherOPTRecord* opt, const std::u16string& name);
    void RemoveByName(const TEscherOPTRecord* opt, const std::u16string& name);
    // Null when no shape or several carry the name.
    TEscherOPTRecord* FindByName(const std::u16string& name) const;
    // "@" and the name when exactly one shape carries it, else empty.
    std::u16string GetPathByName(const std::u16string& name) const;
    TEscherOPTRecord* FindById(std::int64_t shapeId);
    // The record of the shape whose id the text gives as a whole number; null otherwise.
    TEscherOPTRecord* FindByIdText(std::u16string_view text);
    // The id clusters in use (shape id div 1024), ascending.
    std::vector<std::int64_t> GetClusters();

private:
    void FlushPending();
    void NoteCluster(std::int64_t shapeId);

    std::unordered_map<std::u16string, std::vector<TEscherOPTRecord*>> FByName;
    std::unordered_map<std::int64_t, TEscherOPTRecord*> FById;
    std::unordered_map<const TEscherOPTRecord*, std::int64_t> FIdOf;
    std::vector<std::int64_t> FClusters;
    std::vector<TEscherOPTRecord*> FPending;
};

// The client data records of a drawing, found by their OBJ object id.
class TEscherObjCache : public TDevuRerObject {
public:
    void Add(TEscherClientDataRecord* record) { FRecords.Add(record); }
    void Remove(TEscherClientDataRecord* record);
    std::int32_t Count() const { return FRecords.Count(); }
    TEscherClientDataRecord* GetItem(std::int32_t index) const { return FRecords.GetItem(index); }
    // Indexes what was added since the last lookup under the lock, so readers may look up together.
    TEscherClientDataRecord* FindByObjId(std::int32_t id);

private:
    TEscherRecordCache<TEscherClientDataRecord> FRecords;
    std::unique_ptr<std::unordered_map<std::int32_t, TEscherClientDataRecord*>> FById;
    std::int32_t FIndexedCount = 0;
    std::mutex FLock;
};

// The option buttons of a drawing, grouped: a button belongs to the group box whose anchor holds it,
// or to the sheet's own group (index 0, no box). The groups are made again from the drawing's client
// data at every Regroup, so buttons that were copied, added or left by a deleted box need no
// bookkeeping between edits.
struct TRadioGroupCache {
    // Null for the sheet's group.
    TEscherClientDataRecord* GroupBox = nullptr;
    // In chain order.
    std::vector<TEscherClientDataRecord*> Buttons;
};

class TRadioButtonCache : public TDevuRerObject {
public:
    // Groups by the chains the buttons carry (first-of-group flag, next id) where those still fit, the
    // rest by where they lie; every button then carries its group's chain and linked cell.
    void Regroup(const TEscherObjCache& objects, const TEscherContainerRecord* patriarch);
    std::int32_t GroupCount() const { return static_cast<std::int32_t>(FGroups.size()); }
    const TRadioGroupCache& GetGroup(std::int32_t index) const { return FGroups.at(static_cast<std::size_t>(index)); }
    // The group of the button with this object id, -1 when it is none.
    std::int32_t GroupOfButton(std::int32_t objectId) const;
    // Button n (from 1) of the group checked, the others unchecked; none for n outside the group.
    void SelectButton(std::int32_t groupIndex, std::int32_t n);

private:
    bool Assign(TEscherClientDataRecord* button, bool forced, const TEscherContainerRecord* patriarch);
    void Receive(std::size_t groupIndex, TEscherClientDataRecord* button);

    std::vector<TRadioGroupCache> FGroups;
    std::unordered_map<std::int32_t, std::int32_t> FByButtonId;
};

} // namespace sorvelin::engine
