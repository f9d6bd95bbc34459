#pragma once
// The look of cells as callers read and set it: cell formats, number formats and the texts they
// give a value, the built-in number formats, and gradient fills.

#include "engine/formats/FormatRecord.h"
#include "engine/formats/NumberFormat.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ExcelGradient.h"
