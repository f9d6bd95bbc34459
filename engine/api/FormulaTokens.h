#pragma once
// The tokens of a cell's formula as callers read them, and the workbook's cache of the function
// tokens formulas share.

#include "engine/formulas/FunctionCache.h"
#include "engine/formulas/Token.h"
