/*
 * Releases the engine's free cell memory first, then, if asked, the allocator's.
 */
#include "bridge/FreeMemory.h"

#include <dlfcn.h>
#include <malloc.h>

#include "engine/foundation/CellMemory.h"

namespace sorvelin::bridge {

void ReturnFreeMemory(bool allocatorToo) {
    engine::ReleaseFreeCellMemory();
    if (!allocatorToo) return;
    using TRelease = void (*)();
    // Looked up by name once, so tcmalloc need not be linked; null means malloc_trim.
    static const auto release = reinterpret_cast<TRelease>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
    if (release)
        release();
    else
        malloc_trim(0);
}

} // namespace sorvelin::bridge
