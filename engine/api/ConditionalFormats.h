#pragma once
// Conditional formats as callers read and add them: ranges and rules of every kind.

#include "engine/features/ConditionalFormat.h"
