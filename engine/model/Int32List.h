#pragma once
// Growable lists of 32-bit integers with the engine's growth rule: 4 entries
// from empty, then twice the count, then 1000 more at a time from 1000 on.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

template <class T> class TuList : public TDevuRerObject {
public:
    std::int32_t GetCount() const { return FCount; }
    std::int32_t GetCapacity() const { return FCapacity; }
    // "Index out of bounds" outside 0..count-1.
    T GetItem(std::int32_t index) const { return FItems[Checked(index)]; }
    void SetItem(std::int32_t index, T value) { FItems[Checked(index)] = value; }
    // The new entry's index.
    std::int32_t Add(T value) {
        if (FCount == FCapacity) SetCapacity(FCapacity == 0 ? 4 : FCount < 1000 ? FCount * 2 : FCount + 1000);
        FItems[static_cast<std::size_t>(FCount)] = value;
        return FCount++;
    }
    void Clear() {
        FItems.reset();
        FCount = 0;
        FCapacity = 0;
    }
    // The entries in use.
    std::span<const T> ToArray() const { return std::span<const T>(FItems.get(), static_cast<std::size_t>(FCount)); }
    // The array's length becomes n; entries past it are dropped.
    void SetCapacity(std::int32_t n) {
        if (n < 0) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        auto items = std::make_unique<T[]>(static_cast<std::size_t>(n));
        FCount = std::min(FCount, n);
        std::copy(FItems.get(), FItems.get() + FCount, items.get());
        FItems = std::move(items);
        FCapacity = n;
    }

private:
    std::size_t Checked(std::int32_t index) const {
        if (index < 0 || index >= FCount) throw EDevuRerException(TEngineError::IndexOutOfBounds);
        return static_cast<std::size_t>(index);
    }

    std::unique_ptr<T[]> FItems;
    std::int32_t FCount = 0;
    std::int32_t FCapacity = 0;
};

class Int32List : public TuList<std::int32_t> {};
class UInt32List : public TuList<std::uint32_t> {};

} // namespace sorvelin::engine
