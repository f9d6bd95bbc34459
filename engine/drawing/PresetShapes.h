#pragma once
// The preset shapes of DrawingML ("rect", "roundRect", "accentBorderCallout1"
// ...), read once per process from the definitions built into the program,
// and the conversions of adjust values between DrawingML and Office Art.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/drawing/ShapeType.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeOption.h"

namespace sorvelin::engine {

class TStream;

using TPresetShapeTable = std::unordered_map<std::u16string, std::shared_ptr<const TShapeGeom>>;

// The shared table, built on first use. Its geometries are read by every
// thread: clone one (CloneWithAdjustValues) before evaluating it.
const TPresetShapeTable& GetPresetShapes();

// Reads preset definitions (root "presetShapeDefinitons", one child element
// per preset) into a table. The DrawingML reader implements it.
std::unique_ptr<TPresetShapeTable> ReadPresetShapeDefinitions(TStream& xml);

// "adj" (any case) is the option adjustValue; "adj1" to "adj10" are adjustValue
// to adjust10Value. False for any other name.
bool AdjustNameToOption(std::u16string_view name, TShapeOption& option);
// An Office Art adjust value (21600 the full extent) in DrawingML units
// (100000 the full extent), truncated.
std::int64_t AdjustToDrawingML(std::int64_t value);
// A DrawingML adjust value in Office Art units, rounded and kept at most 21600
// (the second value of arrow shapes may pass it); defaultValue is the shape
// type's default for the adjust value.
std::int64_t AdjustFromDrawingML(TShapeOption option, TShapeType shapeType, std::int64_t& defaultValue,
                                 std::int64_t value);

// Block arrows mean other things by their two adjust values in each format: DrawingML gives the
// shaft's width and the head's length (adjustValue and adjust2Value, both scaled to 21600 of the
// shorter side), Office Art the place where the head starts along the arrow and the shaft's edge.
// The conversion needs the arrow's size (any unit, both sides in the same one).
bool IsBlockArrowShape(std::int32_t shapeType);
struct TBlockArrowSize {
    double Length = 0; // along the arrow
    double Short = 0;  // the shorter side
};
TBlockArrowSize BlockArrowSize(std::int32_t shapeType, double height, double width);
// The options holding the head's start and the shaft's edge in Office Art.
std::int32_t ArrowHeadAdjustId(std::int32_t shapeType);
std::int32_t ArrowShaftAdjustId(std::int32_t shapeType);
// Office Art values from the DrawingML ones (shaft width, head length, each scaled to 21600).
void BlockArrowAdjustsToOfficeArt(std::int32_t shapeType, const TBlockArrowSize& size, std::int64_t shaftWidth,
                                  std::int64_t headLength, std::int64_t& head, std::int64_t& shaft);
// The DrawingML value of guide adj1 (index 0, the shaft width) or adj2 (index 1, the head length)
// from the Office Art head and shaft values.
std::int64_t BlockArrowAdjustToDrawingML(std::int32_t shapeType, std::int32_t index, const TBlockArrowSize& size,
                                         std::int64_t head, std::int64_t shaft);

} // namespace sorvelin::engine
