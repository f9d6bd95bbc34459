#pragma once
// A run of columns with the same settings.
#include <cstdint>

namespace sorvelin::engine {

// The API's view of a run; columns 1-based.
struct TColumnBlock {
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
    std::int32_t Width = 0;
    std::int32_t Options = 0;
    std::int32_t XF = 0;
};

} // namespace sorvelin::engine
