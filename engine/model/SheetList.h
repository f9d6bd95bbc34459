#pragma once
// The sheets of a workbook in BOUNDSHEET order; the list owns them.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/Sheet.h"

namespace sorvelin::engine {

class TSheetList : public TDevuRerObject {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // 0-based; "Index out of bounds" outside the list.
    TSheet& GetItem(std::int32_t index) const {
        if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        return *FItems[static_cast<std::size_t>(index)];
    }
    void SetItem(std::int32_t index, std::unique_ptr<TSheet> sheet) {
        GetItem(index);
        FItems[static_cast<std::size_t>(index)] = std::move(sheet);
    }
    // Returns the new sheet's index.
    std::int32_t Add(std::unique_ptr<TSheet> sheet) {
        FItems.push_back(std::move(sheet));
        return Count() - 1;
    }
    // index 0..Count.
    void Insert(std::int32_t index, std::unique_ptr<TSheet> sheet) {
        if (index < 0 || index > Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        FItems.insert(FItems.begin() + index, std::move(sheet));
    }
    // Removes and frees count sheets from index on, as many as there are.
    void DeleteSheets(std::int32_t index, std::int32_t count) {
        for (std::int32_t i = 0; i < count && index >= 0 && index < Count(); ++i)
            FItems.erase(FItems.begin() + index);
    }

    // Sheet i takes over the contents of the other list's sheet i, for every
    // sheet of this list that the other list has.
    void CopyContentsFrom(TSheetList& other) {
        if (&other == this) return;
        for (std::int32_t i = 0; i < Count() && i < other.Count(); ++i)
            GetItem(i).TakeContentsFrom(other.GetItem(i));
    }

private:
    std::vector<std::unique_ptr<TSheet>> FItems;
};

} // namespace sorvelin::engine
