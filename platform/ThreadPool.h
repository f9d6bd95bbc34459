#pragma once

#include <functional>

namespace sorvelin::platform {

// The program's one pool of helper threads for work done side by side. Its threads start with the
// first task, one fewer than the usable processors (at least one), and are joined when the program
// ends: no task outlives the program's own objects. A task that has not started by then is dropped,
// so whoever hands out work also does it (or waits for what was taken); a task never waits for
// another task of the pool.
void RunOnPool(std::function<void()> task);

} // namespace sorvelin::platform
