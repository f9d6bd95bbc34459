/*
 * Counts the processors in the affinity mask, falling back to the hardware count when the mask
 * cannot be read.
 */
#include "platform/Processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace sorvelin::platform {

std::size_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace sorvelin::platform
