#pragma once
// How a range copy or insert treats each cell (TRangeCopyMode), as callers choose it.

#include "engine/model/CellList.h"
