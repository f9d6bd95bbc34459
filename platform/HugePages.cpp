#include "platform/HugePages.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace sorvelin::platform {

void* AllocateHugePages(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - HugePageSize) throw std::bad_alloc();
    // Whole huge pages: the system backs a range with one only when all of it is marked.
    const std::size_t whole = bytes == 0 ? HugePageSize : (bytes + HugePageSize - 1) / HugePageSize * HugePageSize;
    void* p = std::aligned_alloc(HugePageSize, whole);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

} // namespace sorvelin::platform
