#pragma once
// The two process-wide tables between DrawingML preset geometry names
// ("rect", "rightArrow" ...) and the model's numeric shape types: Office Art
// types below 1000, the model's own numbers from 1000 up.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace sorvelin::engine {

using TShapeTypeToPresetName = std::map<std::int32_t, std::u16string>;
using TPresetNameToShapeType = std::unordered_map<std::u16string, std::int32_t>;

std::unique_ptr<TShapeTypeToPresetName> BuildShapeTypeNames();
// Built from the first table over the model's shape types in ascending order;
// the Office Art arrow (13) is left out, so "rightArrow" reads as 1021.
std::unique_ptr<TPresetNameToShapeType> BuildPresetNameTypes();

// The shared tables, built once.
const TShapeTypeToPresetName& ShapeTypeToPresetName();
const TPresetNameToShapeType& PresetNameToShapeType();

// The preset name of a shape type; empty when it has none.
std::u16string PresetNameOfShapeType(std::int32_t shapeType);
// The shape type of a preset name (matched exactly); 0 when unknown.
std::int32_t PresetShapeType(const std::u16string& presetName);

} // namespace sorvelin::engine
