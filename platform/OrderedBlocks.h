#pragma once

#include <cstddef>
#include <functional>

namespace sorvelin::platform {

// Work on a long run of blocks (rows of a grid, say) split in two: `prepare` runs on tasks of the
// program's pool, a few blocks ahead, and `consume` runs on the calling thread for each block in order
// once it is prepared. A block's results go in a slot of the caller's (slot < OrderedBlockSlots()),
// which `consume` empties before the slot is given to a later block. What `prepare` reads must not
// change meanwhile. An exception from either side stops the run and is rethrown here once every
// worker has stopped.
std::size_t OrderedBlockSlots();
void RunOrderedBlocks(std::size_t count, const std::function<void(std::size_t block, std::size_t slot)>& prepare,
                      const std::function<void(std::size_t block, std::size_t slot)>& consume);

} // namespace sorvelin::platform
