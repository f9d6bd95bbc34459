#pragma once
// Cell values compared and hashed with text ignoring case: the comparer of the
// cell-value dictionaries that look for duplicate entries in ranges and tables.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

class TObjectCaseInsensitiveComparer {
public:
    // The one instance of the process.
    static const TObjectCaseInsensitiveComparer& Instance();

    // Different kinds order by kind; texts ignore case; booleans false < true.
    std::int32_t Compare(const TCellValue& a, const TCellValue& b) const;
    bool Equals(const TCellValue& a, const TCellValue& b) const;
    std::int32_t GetHashCode(const TCellValue& v) const;

    // As the hash and equality of unordered containers.
    std::size_t operator()(const TCellValue& v) const { return static_cast<std::uint32_t>(GetHashCode(v)); }
    bool operator()(const TCellValue& a, const TCellValue& b) const { return Equals(a, b); }
};

// The name a range error of the workbook object prints for an argument id;
// empty for an unknown id.
std::u16string ApiArgumentName(std::int32_t id);

} // namespace sorvelin::engine
