#pragma once
// What the records of one drawing share: the destroying flag that spares the
// caches while a whole tree is freed, the largest OBJ object id seen, and the
// drawing's top group (the root the records' top-level shapes hang from).
#include <cstdint>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEscherContainerRecord;
class TEscherSolverContainerRecord;

class TEscherDwgCache : public TDevuRerObject {
public:
    bool TearingDown = false;
    std::int32_t MaxObjectId = 0;
    // Not owned; null in the drawing group's tree.
    TEscherContainerRecord* Patriarch = nullptr;
    // The drawing's solver container, at most one; not owned.
    TEscherSolverContainerRecord* Solver = nullptr;

    TEscherContainerRecord* GetPatriarch() const { return Patriarch; }
};

} // namespace sorvelin::engine
