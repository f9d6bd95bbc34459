#pragma once
// What the workbook object's operations keep in step with their changes.
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

class TFileProps;
class TSheet;

// After row heights or column widths change: the drawing objects that keep their size, or their
// place and size, take the cells that now lie under them.
void RefreshObjectAnchors(TSheet& sheet);

// The storage with the standard properties of the file (from any source) written into its
// property sets; unchanged when the file holds none.
std::vector<std::uint8_t> WithStandardProperties(const TFileProps& props, const std::vector<std::uint8_t>& kept);

} // namespace sorvelin::engine
