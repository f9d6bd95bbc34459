#pragma once
// An owning list of records (the style tables use it; the model has its own
// record lists, which also size and copy). Subclasses keep lookups in step through the
// OnAdd and OnDelete hooks; the list can also be kept sorted with the
// records' CompareRec and searched by halving.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

template <class T> class TOwnedRecordList {
public:
    TOwnedRecordList() = default;
    TOwnedRecordList(const TOwnedRecordList&) = delete;
    TOwnedRecordList& operator=(const TOwnedRecordList&) = delete;
    virtual ~TOwnedRecordList() = default;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FList.size()); }
    std::int32_t Count() const { return GetCount(); }
    // A position outside the list raises IndexOutOfBounds.
    T* GetItem(std::int32_t index) const { return FList[CheckIndex(index)].get(); }
    T* operator[](std::int32_t index) const { return GetItem(index); }

    // Replaces the record at a position; the old one is freed.
    void SetItem(std::int32_t index, std::unique_ptr<T> record) {
        const std::size_t i = CheckIndex(index);
        OnDelete(FList[i].get(), index);
        FList[i] = std::move(record);
        FSorted = false;
        OnAdd(FList[i].get(), index);
    }
    std::int32_t Add(std::unique_ptr<T> record) {
        FList.push_back(std::move(record));
        FSorted = false;
        const std::int32_t position = GetCount() - 1;
        OnAdd(FList.back().get(), position);
        return position;
    }
    // Keeps the sorted state: callers insert at the position Find gave.
    void Insert(std::int32_t index, std::unique_ptr<T> record) {
        if (index < 0 || index > GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        FList.insert(FList.begin() + index, std::move(record));
        OnAdd(FList[static_cast<std::size_t>(index)].get(), index);
    }
    // Gives the record up without freeing it and without a hook.
    std::unique_ptr<T> Extract(std::int32_t index) {
        const std::size_t i = CheckIndex(index);
        std::unique_ptr<T> record = std::move(FList[i]);
        FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
        return record;
    }
    virtual void Delete(std::int32_t index) {
        const std::size_t i = CheckIndex(index);
        OnDelete(FList[i].get(), index);
        FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    virtual void Clear() {
        for (std::size_t i = FList.size(); i-- > 0;)
            OnDelete(FList[i].get(), static_cast<std::int32_t>(i));
        FList.clear();
        FSorted = true;
    }

    // Halving search with CompareRec; the insertion point when absent.
    bool Find(const T& key, std::int32_t& index) {
        EnsureSorted();
        std::int32_t low = 0, high = GetCount() - 1;
        while (low <= high) {
            const std::int32_t mid = low + (high - low) / 2;
            const std::int32_t c = FList[static_cast<std::size_t>(mid)]->CompareRec(key);
            if (c == 0) {
                index = mid;
                return true;
            }
            if (c < 0)
                low = mid + 1;
            else
                high = mid - 1;
        }
        index = low;
        return false;
    }
    void EnsureSorted() {
        if (!FSorted) Sort();
    }
    virtual void Sort() {
        std::stable_sort(FList.begin(), FList.end(), [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
            return a->CompareRec(*b) < 0;
        });
        FSorted = true;
    }

    virtual std::int64_t TotalSize() {
        std::int64_t size = 0;
        for (const auto& record : FList)
            size += record->TotalSize();
        return size;
    }
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData) {
        for (const auto& record : FList)
            record->SaveToStream(stream, saveData, 0);
    }

protected:
    virtual void OnAdd(T* record, std::int32_t position) {}
    // Runs before the record leaves the list or is replaced.
    virtual void OnDelete(T* record, std::int32_t position) {}

    std::size_t CheckIndex(std::int32_t index) const {
        if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        return static_cast<std::size_t>(index);
    }

    std::vector<std::unique_ptr<T>> FList;
    bool FSorted = true;
};

} // namespace sorvelin::engine
