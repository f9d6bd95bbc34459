// Fuzzes the grid copy stream reader with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "grid/StringGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sorvelin::grid::TStringGrid grid;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        grid.LoadFromStream(in);
    } catch (const sorvelin::grid::EGridError&) {
    }
    return 0;
}
