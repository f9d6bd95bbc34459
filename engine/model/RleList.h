#pragma once
// Settings kept as runs: each item covers a stretch of consecutive positions
// that share one value (column widths and formats, autofit data, keep-together
// levels). The list keeps the stretches sorted and disjoint, joins neighbours
// with the same value, splits a stretch when part of it changes, and follows
// inserted and deleted positions.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TRleItem : public TDevuRerObject {
public:
    std::int32_t First = 0;
    std::int32_t Last = 0;

    // True when both carry the same value; a null other gives false.
    virtual bool SameValue(const TRleItem* other) const = 0;
    // The same stretch and value.
    virtual std::unique_ptr<TRleItem> Clone() const = 0;
};

class TRleList : public TDevuRerObject {
public:
    // Makes an item for a stretch no item covers, or declines with null.
    using TCreator = std::function<std::unique_ptr<TRleItem>(std::int32_t first, std::int32_t last)>;
    using TModifier = std::function<void(TRleItem& item)>;

    explicit TRleList(std::int32_t maxIndex) : FMaxIndex(maxIndex) { FItems.reserve(4); }

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FItems.size()); }
    std::int32_t GetMaxIndex() const { return FMaxIndex; }
    // "Index out of bounds" outside the list.
    TRleItem& GetItem(std::int32_t index) const;
    void Clear() { FItems.clear(); }
    void CopyFrom(const TRleList& other);

    // The item holding the position, or null; index gets that item's index, or
    // the index of the item before the position (-1 when none).
    TRleItem* Find(std::int32_t position, std::int32_t& index) const;
    TRleItem* GetAt(std::int32_t position) const {
        std::int32_t index = 0;
        return Find(position, index);
    }
    // Takes the item; it replaces what its stretch held, joining neighbours of the same value.
    void Add(std::unique_ptr<TRleItem> item);
    void SetStretch(std::int32_t first, std::int32_t last, const TCreator& creator, const TModifier& modifier);
    void ClearStretch(std::int32_t first, std::int32_t last);
    void InsertPositions(std::int32_t position, std::int32_t count);
    void DeletePositions(std::int32_t position, std::int32_t count);
    void MovePosition(std::int32_t from, std::int32_t to);
    void CopyPosition(std::int32_t from, std::int32_t to);

private:
    // Index of the item starting at the position, else the complement of the insertion point.
    std::int32_t Search(std::int32_t position) const;
    // Removes first..last from the item at index; index moves one back when
    // the item starts inside the stretch.
    void Cut(std::int32_t& index, std::int32_t first, std::int32_t last);
    void Insert(std::int32_t index, std::unique_ptr<TRleItem> item);
    void Erase(std::int32_t index) { FItems.erase(FItems.begin() + index); }
    TRleItem& At(std::int32_t index) const { return *FItems[static_cast<std::size_t>(index)]; }
    std::unique_ptr<TRleItem> CloneAt(const TRleItem& item, std::int32_t first, std::int32_t last) const;

    std::vector<std::unique_ptr<TRleItem>> FItems;
    std::int32_t FMaxIndex;
};

} // namespace sorvelin::engine
