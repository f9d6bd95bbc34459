#pragma once
// Bounds on what the engine takes from outside: how deep the structures of a file nest, and how long
// a text a cell holds.
#include <cstdint>

namespace sorvelin::engine {

// Deepest nesting a reader follows in the nested structures of a file: XML elements, drawing groups,
// Office Art containers, chart record blocks. Deeper is a damaged or hostile file: it is refused
// before the readers (and everything that walks what they build) run out of stack.
constexpr std::int32_t MaxFileNestingDepth() {
    return 256;
}

// Longest text a cell holds.
constexpr std::int32_t MaxCellTextLength() {
    return 32767;
}

} // namespace sorvelin::engine
