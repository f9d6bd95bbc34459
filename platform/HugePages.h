#pragma once

#include <cstddef>

namespace sorvelin::platform {

// The size of a huge page of memory.
inline constexpr std::size_t HugePageSize = std::size_t(2) << 20;

// Memory for a big block, in whole huge pages (at least one) aligned to one, and marked for the
// system to back with huge pages: fresh memory faulted in page by page costs far more than using
// it. The mark is only a hint; the memory serves all the same without it. Freed with std::free.
// Throws std::bad_alloc when there is no memory.
void* AllocateHugePages(std::size_t bytes);

} // namespace sorvelin::platform
