#pragma once
// Pictures of a sheet as callers see them: their properties and anchors, what picture bytes tell
// of their format, and the decoding of pictures a workbook cannot hold into ones it can.

#include "engine/drawing/ImageProperties.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageUtils.h"
