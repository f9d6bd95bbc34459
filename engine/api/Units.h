#pragma once
// Row heights and column widths to and from pixels, as the workbook's default font sizes them.

#include "engine/foundation/ExcelMetrics.h"
