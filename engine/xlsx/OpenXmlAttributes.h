#pragma once
// Lenient readers shared by the part readers: an attribute whose value does not
// read keeps the caller's default instead of failing the part, and children a
// reader does not know are passed over.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

// An integer attribute, white space around it allowed; nothing when absent or not an integer.
std::optional<std::int32_t> AttributeInt(const TOpenXmlReader& reader, std::u16string_view name);
std::int32_t AttributeIntOr(const TOpenXmlReader& reader, std::u16string_view name, std::int32_t otherwise);
// A boolean attribute as every part reads one; the default when absent or not a boolean.
bool AttributeBoolOr(const TOpenXmlReader& reader, std::u16string_view name, bool otherwise);

// Walks the children of the current element; a child the handler does not take (it returns
// false without moving) is skipped.
template <class F> void ForEachKnownChild(TOpenXmlReader& reader, F&& handler) {
    reader.ForEachChild([&] {
        if (!handler()) reader.SkipTag();
    });
}

} // namespace sorvelin::engine
