#pragma once
// The look of cells as callers read and set it: cell formats, gradient fills, and what a number
// format shows of a value.

#include <string_view>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ExcelGradient.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

// The text the number format gives the value with no workbook at hand (dates in the 1900 system);
// color is set when the chosen section names one, and hasDate and hasTime say whether that section
// shows a date or a time (a number with either is a date-time value).
TRichString FormatValueRichWithFlags(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                     bool& hasDate, bool& hasTime);

} // namespace sorvelin::engine
