#pragma once

#include <cstddef>

namespace sorvelin::platform {

// The processors this program may run on (its affinity, which a pinned run narrows), at least 1.
// Work split over threads goes by this rather than by the machine's count: more threads than
// processors only take turns.
std::size_t UsableProcessors();

} // namespace sorvelin::platform
