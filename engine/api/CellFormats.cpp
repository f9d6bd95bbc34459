/*
 * Passes the call straight on to TDvrNumberFormat, with null for the workbook, so both entry
 * points share one formatting path.
 */
#include "engine/api/CellFormats.h"

#include "engine/formats/NumberFormat.h"

namespace sorvelin::engine {

TRichString FormatValueRichWithFlags(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                     bool& hasDate, bool& hasTime) {
    return TDvrNumberFormat::FormatValueRichWithFlags(value, format, color, nullptr, hasDate, hasTime);
}

} // namespace sorvelin::engine
