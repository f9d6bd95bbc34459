#pragma once
// One end of a connector: the shape it is glued to and the connection site
// used. Both are kept plus one, so the all-zero record is an end glued to nothing.
#include <cstdint>

namespace sorvelin::engine {

struct TShapeConnector {
    std::int64_t ShapeIdPlus1 = 0;
    std::int32_t SiteIndexPlus1 = 0;

    static TShapeConnector Create(std::int64_t shapeId, std::int32_t siteIndex) {
        return TShapeConnector{shapeId + 1, siteIndex + 1};
    }
    // -1 when not connected.
    std::int64_t GetShapeId() const { return ShapeIdPlus1 - 1; }
    std::int32_t GetSiteIndex() const { return SiteIndexPlus1 - 1; }
    void Clear() { *this = TShapeConnector(); }
    friend bool operator==(const TShapeConnector&, const TShapeConnector&) = default;
};

} // namespace sorvelin::engine
