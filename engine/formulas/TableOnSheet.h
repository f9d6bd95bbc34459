#pragma once
// The sheet a formula that reaches no other sheet belongs to (conditional formats, validations):
// what their writers ask when a formula names a table or a sheet.
#include <cstdint>
#include <functional>
#include <string_view>

namespace sorvelin::engine {

struct TTableOnSheet {
    // Whether the named table stands on the formula's sheet.
    std::function<bool(std::u16string_view table)> HasTable;
    // The formula's sheet, 1-based; 0 when not known (every sheet reference is then another sheet's).
    std::int32_t Sheet = 0;

    bool operator()(std::u16string_view table) const { return HasTable && HasTable(table); }
};

} // namespace sorvelin::engine
