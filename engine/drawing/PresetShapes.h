#pragma once
// The preset shapes of DrawingML ("rect", "roundRect", "accentBorderCallout1"
// ...), read once per process from the definitions built into the program,
// and the conversions of adjust values between DrawingML and Office Art.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/drawing/ShapeGeom.h"
#include "engine/drawing/ShapeOption.h"
#include "engine/drawing/ShapeType.h"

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

} // namespace sorvelin::engine
