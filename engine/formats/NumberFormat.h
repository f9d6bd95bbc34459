#pragma once
// The text a user sees for a cell value under an Excel number format
// ("0.00", "#,##0;[Red]-#,##0", "d/m/yyyy h:mm", "@"). Formatting never
// raises: unreadable parts fall back to General and a value no section takes
// shows 19 "#".
#include <string>
#include <string_view>

#include "engine/formats/AdaptativeFormats.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IFormatWorkbook;
class TCellValue;

// The static helpers. The workbook may be null: zeros are then shown, dates
// count in the 1900 system and palette colour brackets give no colour.
class TDvrNumberFormat {
public:
    // The formatted plain text; the colour is discarded.
    static std::u16string FormatValueAsText(const TCellValue& value, std::u16string_view format,
                                            const IFormatWorkbook* workbook);
    // The same text into out (what it held replaced): a reader formatting cell after cell keeps
    // one buffer, and a number under General or a format read before allocates nothing.
    static void FormatValueInto(const TCellValue& value, std::u16string_view format, const IFormatWorkbook* workbook,
                                std::u16string& out);
    // The formatted text; color is set when the chosen section names one and is
    // otherwise left as it came. A text with font runs under a format without a
    // decorating text section comes back unchanged, runs included.
    static TRichString FormatValueRich(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                       const IFormatWorkbook* workbook);
    // The same, and whether the chosen section shows a date or a time (a number
    // with either is a date-time value).
    static TRichString FormatValueRichWithFlags(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                                const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime);
    // The same, and the fill and spacing positions of the text.
    static TRichString FormatValueAdaptative(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                             const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                             TAdaptativeFormats& adapt);
    // A number: the section chosen for it, rendered; colour, date/time flags and
    // fill/spacing positions as the section gives them.
    static std::u16string FormatNumber(double x, std::u16string_view format, TUIColor& color,
                                       const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                       TAdaptativeFormats& adapt);
    // True when formatting 0 with the format (no workbook) shows a date or a time.
    static bool FormatHasDateOrTime(std::u16string_view format);
    // General: 10 significant digits below 1E10, 11 below 1E11, else 6 ("1.23457E+11").
    // The word General in a format (TEXT(x,"General")) shows eleven characters instead.
    static std::u16string FormatGeneralNumber(double x);
};

} // namespace sorvelin::engine
