#pragma once
// What the records of one drawing share: the destroying flag that spares the
// caches while a whole tree is freed, the largest OBJ object id seen, the
// drawing's top group (the root the records' top-level shapes hang from), its
// Dg record, the indexes over its anchors and client data, and the sheet the
// drawing belongs to.
#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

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
    // Not owned; EscherDuplicatedDg when a second one registers.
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
    // The drawing's own number, never 0: descriptions read from its shapes carry it.
    const std::uint64_t Identity = NewIdentity();
    // A shape named by a description: the number of the drawing it was read from (0 for one made by
    // hand) and the id it gave.
    using TDescribedShape = std::pair<std::uint64_t, std::int64_t>;
    // Shapes made from the description of another shape: the id of the latest one made from it.
    // Connectors made from descriptions are tied to those shapes.
    std::map<TDescribedShape, std::int64_t> RebuiltShapeIds;
    // The ends of connectors made from descriptions that wait for the shape of their end's description:
    // the connector's shape id and the end (0 start, 1 end). The first shape made from it takes them.
    std::multimap<TDescribedShape, std::pair<std::int64_t, std::int32_t>> WaitingConnectorEnds;

    TEscherContainerRecord* GetPatriarch() const { return Patriarch; }
    static std::uint64_t NewIdentity() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    void RegisterDg(TEscherDgRecord* record);
    void UnregisterDg(const TEscherDgRecord* record) {
        if (Dg == record) Dg = nullptr;
    }
};

} // namespace sorvelin::engine
