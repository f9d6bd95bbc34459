#pragma once
// Byte positions in BIFF8 formula bytes mapped to token indexes (reading) or
// jump-field positions mapped to the token that holds the field (writing).
#include <cstdint>
#include <map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TTokenOffset : public TDevuRerObject {
public:
    void Add(std::int32_t key, std::int32_t value) { FItems[key] = value; }
    // FileInvalid for a key never added.
    std::int32_t Get(std::int32_t key) const;
    bool Contains(std::int32_t key) const { return FItems.contains(key); }
    std::vector<std::int32_t> Keys() const;
    // Every value greater than n loses one.
    void DecrementAfter(std::int32_t n);
    // Every key at or after position moves by delta.
    void ShiftKeysFrom(std::int32_t position, std::int32_t delta);

private:
    std::map<std::int32_t, std::int32_t> FItems;
};

} // namespace sorvelin::engine
