#pragma once
// Whether the named table stands on the sheet a formula belongs to: what the writers of formulas
// that reach no other sheet (conditional formats, validations) ask when a formula names a table.
#include <functional>
#include <string_view>

namespace sorvelin::engine {

using TTableOnSheet = std::function<bool(std::u16string_view table)>;

} // namespace sorvelin::engine
