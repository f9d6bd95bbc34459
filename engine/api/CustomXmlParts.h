#pragma once
// The custom XML parts of a workbook as callers read and add them.

#include "engine/formats/CustomXmlPart.h"
