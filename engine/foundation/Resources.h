#pragma once
// Files built into the program (see SORVELIN_RESOURCES in CMakeLists.txt),
// found by name: "EmptyWorkbook_xls" for resources/templates/EmptyWorkbook.xls.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sorvelin::engine {

struct TResourceEntry {
    const char16_t* Name;
    const std::uint8_t* Data;
    std::size_t Size;
};

// Ends with an entry without name.
extern const TResourceEntry ResourceTable[];

// The bytes of a resource, its name compared without case; EResNotFound for a name none has.
std::span<const std::uint8_t> GetResource(std::u16string_view name);

} // namespace sorvelin::engine
