#pragma once
// Scratch record of a sheet deletion: which defined names formulas still refer
// to, and how far every later name index moves back once unreferenced names
// of the deleted sheets are removed.
#include <cstdint>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TReferences;
class TNameRecordList;

// What the formula walkers see of the record.
class TCoreDeletedRanges : public TDevuRerObject {};

class TDeletedRanges : public TCoreDeletedRanges {
public:
    // false during the collecting walk, true during the renumbering walk.
    bool Updating = false;

    TDeletedRanges(std::int32_t nameCount, TNameRecordList* names, TReferences* references);

    // Indexes outside 0..NameCount-1 raise ERangeError.
    bool IsReferenced(std::int32_t index) const;
    void SetReferenced(std::int32_t index);
    void AddDeletedName(std::int32_t index);
    std::int32_t GetDeletedUpTo(std::int32_t index) const;
    bool AnyDeleted() const { return FNameCount >= 1 && FDeletedUpTo.back() != 0; }

    std::int32_t NameCount() const { return FNameCount; }
    TNameRecordList* Names() const { return FNames; }
    TReferences* References() const { return FReferences; }

private:
    void Check(std::int32_t index) const;

    std::vector<bool> FReferenced;
    std::vector<std::int32_t> FDeletedUpTo;
    std::int32_t FNameCount;
    TNameRecordList* FNames;
    TReferences* FReferences;
};

} // namespace sorvelin::engine
