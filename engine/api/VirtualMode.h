#pragma once
// Virtual mode as callers use it: the events a read reports its sheets and cells with, in place
// of storing them.

#include "engine/model/VirtualCellEvents.h"
