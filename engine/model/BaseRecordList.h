#pragma once
// The owning list of records of one record class. Derived lists keep indexes
// beside it through the add and delete hooks, and every list sizes and writes
// all its records in order, so that the writer knows the bytes before writing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

// How a saver writes any record list.
class ISaveBiff8 {
public:
    virtual ~ISaveBiff8() = default;
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) = 0;
    virtual void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) = 0;
};

template <class T> class TBaseRecordList : public TDevuRerObject, public ISaveBiff8 {
public:
    using TItemPtr = std::unique_ptr<T>;

    TBaseRecordList() = default;
    TBaseRecordList(const TBaseRecordList&) = delete;
    TBaseRecordList& operator=(const TBaseRecordList&) = delete;
    ~TBaseRecordList() override = default;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FItems.size()); }
    bool GetSorted() const { return FSorted; }
    // "Index out of bounds" outside 0..count-1; an entry may be null.
    T* GetItem(std::int32_t index) const {
        CheckIndex(index);
        return FItems[static_cast<std::size_t>(index)].get();
    }

    void Add(TItemPtr record) {
        FItems.push_back(std::move(record));
        OnAdd(FItems.back().get(), GetCount() - 1);
        FSorted = false;
    }
    void Insert(std::int32_t index, TItemPtr record) {
        if (index < 0 || index > GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        FItems.insert(FItems.begin() + index, std::move(record));
        OnAdd(FItems[static_cast<std::size_t>(index)].get(), index);
    }
    void SetItem(std::int32_t index, TItemPtr record) {
        CheckIndex(index);
        auto& slot = FItems[static_cast<std::size_t>(index)];
        if (slot) OnDelete(slot.get(), index);
        slot = std::move(record);
        FSorted = false;
        if (slot) OnAdd(slot.get(), index);
    }

    // A copy of the record for the sheet info, or null for a null record.
    virtual TItemPtr CloneRecord(T* record, const TSheetInfo* sheetInfo) {
        if (!record) return nullptr;
        TRecordPtr copy = record->DoCopyTo(sheetInfo);
        return TItemPtr(static_cast<T*>(copy.release()));
    }
    // Every present record with its header.
    virtual std::int64_t TotalSize() {
        std::int64_t total = 0;
        for (auto& item : FItems)
            if (item) total += item->TotalSize();
        return total;
    }
    virtual std::int64_t TotalRangeSize() {
        std::int64_t total = 0;
        for (auto& item : FItems)
            if (item) total += item->TotalSizeNoHeaders();
        return total;
    }
    virtual void Delete(std::int32_t index) {
        CheckIndex(index);
        OnDelete(FItems[static_cast<std::size_t>(index)].get(), index);
        FItems.erase(FItems.begin() + index);
    }
    virtual void OnAdd(T* record, std::int32_t index) {}
    virtual void OnDelete(T* record, std::int32_t index) {}
    virtual void Clear() {
        for (std::int32_t i = GetCount() - 1; i >= 0; --i)
            OnDelete(FItems[static_cast<std::size_t>(i)].get(), i);
        FItems.clear();
    }
    // By the records' own comparison; null entries last.
    virtual void Sort() {
        std::stable_sort(FItems.begin(), FItems.end(), [](const TItemPtr& a, const TItemPtr& b) {
            if (!a || !b) return a && !b;
            return a->CompareRec(*b) < 0;
        });
        FSorted = true;
    }
    // Appends a copy of every record of the source; AdapterInternalError for the list itself.
    virtual void CopyFrom(TBaseRecordList* source, const TSheetInfo* sheetInfo) {
        if (source == this) Raise(TEngineError::AdapterInternalError);
        if (!source) return;
        FItems.reserve(FItems.size() + source->FItems.size());
        for (auto& item : source->FItems) {
            FItems.push_back(CloneRecord(item.get(), sheetInfo));
            OnAdd(FItems.back().get(), GetCount() - 1);
        }
    }
    // Frees this list's records and takes the source's in their order; the
    // source is left empty. Both lists' hooks see the records leave and arrive.
    void TakeRecordsFrom(TBaseRecordList& source) {
        if (&source == this) return;
        Clear();
        for (std::int32_t i = source.GetCount() - 1; i >= 0; --i)
            source.OnDelete(source.FItems[static_cast<std::size_t>(i)].get(), i);
        std::vector<TItemPtr> taken = std::move(source.FItems);
        source.FItems.clear();
        FItems.reserve(taken.size());
        for (auto& item : taken) {
            FItems.push_back(std::move(item));
            OnAdd(FItems.back().get(), GetCount() - 1);
        }
        FSorted = false;
    }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override {
        for (auto& item : FItems)
            if (item) item->SaveToStream(stream, saveData, 0);
    }
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override {
        for (auto& item : FItems)
            if (item) item->SaveToPxl(stream, saveData);
    }

protected:
    void CheckIndex(std::int32_t index) const {
        if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    }

    std::vector<TItemPtr> FItems;
    bool FSorted = true;
};

// Records kept as loaded and written back in their place.
using TMiscRecordList = TBaseRecordList<TBaseRecord>;

} // namespace sorvelin::engine
