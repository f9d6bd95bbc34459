#pragma once
// Files built into the program (see SORVELIN_RESOURCES in CMakeLists.txt),
// found by name: "EmptyWorkbook_xls" for resources/templates/EmptyWorkbook.xls.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

struct TResourceEntry {
    const char16_t* Name;
    const std::uint8_t* Data;
    std::size_t Size;
};

// Ends with an entry without name.
extern const TResourceEntry ResourceTable[];

// The bytes of a resource, its name compared without case; ResourceNotFound for a name none has.
std::span<const std::uint8_t> GetResource(std::u16string_view name);
// The text of a resource built in compressed (SORVELIN_COMPRESSED_RESOURCES); ResourceNotFound
// as GetResource, ResourceNotInflatable when the bytes do not inflate or would pass maxSize.
std::vector<std::uint8_t> InflateResource(std::u16string_view name, std::size_t maxSize);

} // namespace sorvelin::engine
