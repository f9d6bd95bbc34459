#pragma once
// A free-form outline in both forms: DrawingML custom geometry (paths of
// moves, lines, arcs and curves whose points may be guide formulas) and the
// Office Art options of an xls shape (vertices, segment entries and the
// rectangle of their coordinates).
#include <cstdint>

#include "engine/foundation/ShapeGeom.h"

namespace sorvelin::engine {

class TEscherOPTRecord;
class TShapeOptionList;

// Sets the vertex options of a shape from a custom geometry, its guides computed for a shape of the given
// size in EMU; arcs become curves. Leaves the options alone (false) when the paths hold nothing to draw or
// what Office Art cannot hold (coordinates past 32 bits, too many points).
bool CustomGeometryToVertexOptions(const TShapeGeom& geometry, double width, double height, TShapeOptionList& options);

// The custom geometry of a shape's vertex options: one path in the coordinates of the geometry rectangle.
// Null when the shape has no vertices, or ones that are damaged or use escapes.
IShapeGeom CustomGeometryFromVertexOptions(const TEscherOPTRecord& options);

} // namespace sorvelin::engine
