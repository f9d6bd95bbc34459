#pragma once
// Tables (list objects) as callers read and add them: their definitions and their styles.

#include "engine/features/TableDefinition.h"
#include "engine/features/TableStyleFormat.h"
