#pragma once
// What the records of one drawing share: the destroying flag that spares the
// caches while a whole tree is freed, the largest OBJ object id seen, the
// drawing's top group (the root the records' top-level shapes hang from), its
// Dg record, the indexes over its anchors and client data, and the sheet the
// drawing belongs to.
#include <cstdint>
#include <map>

#include "engine/drawing/EscherCaches.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEscherContainerRecord;
class TEscherSolverContainerRecord;
class TEscherDgRecord;
class TSheet;

class TEscherDwgCache : public TDevuRerObject {
public:
    bool TearingDown = false;
    std::int32_t MaxObjectId = 0;
    // Not owned; null in the drawing group's tree.
    TEscherContainerRecord* Patriarch = nullptr;
    // The drawing's solver container, at most one; not owned.
    TEscherSolverContainerRecord* Solver = nullptr;
    // Not owned; adapter error 22 when a second one registers.
    TEscherDgRecord* Dg = nullptr;
    TEscherAnchorCache Anchors;
    TEscherShapeCache Shapes;
    TEscherOPTCache Opts;
    TEscherOptByNameCache OptsByName;
    TEscherObjCache Objects;
    TRadioButtonCache Radios;
    // The drawing lives on a chart sheet: its anchors are chart coordinates.
    bool InChartSheet = false;
    // The sheet that owns the drawing, for the geometry of its anchors; may be null.
    const TSheet* Sheet = nullptr;
    // Shapes made from the description of another shape: the id the description gave, and the id of the
    // latest shape made from it. Connectors made from descriptions are tied to those shapes.
    std::map<std::int64_t, std::int64_t> RebuiltShapeIds;

    TEscherContainerRecord* GetPatriarch() const { return Patriarch; }
    void RegisterDg(TEscherDgRecord* record);
    void UnregisterDg(const TEscherDgRecord* record) {
        if (Dg == record) Dg = nullptr;
    }
};

} // namespace sorvelin::engine
