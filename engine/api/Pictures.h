#pragma once
// Pictures of a sheet as callers see them: their properties and anchors, what picture bytes tell
// of their format, and the decoding of pictures a workbook cannot hold into ones it can.

#include "engine/drawing/ClientAnchor.h"
#include "engine/drawing/ImageDecode.h"
#include "engine/drawing/ImageProperties.h"
#include "engine/drawing/ImageUtils.h"
