#pragma once
// How the engine measures text: the graphics factory a program registers at start (one over its
// window system, or the fixed-metric one for headless use) and the fonts it hands out.

#include "engine/foundation/GraphicsFactory.h"
