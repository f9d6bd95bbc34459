#include "engine/formats/NumberFormat.h"

#include <cmath>

#include "engine/formats/DateTimeSection.h"
#include "engine/formats/FormatSections.h"
#include "engine/formats/FormatSettings.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberSection.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

bool Dates1904(const IFormatWorkbook* workbook) {
    return workbook != nullptr && workbook->GetDates1904();
}

// A date or time in one of the locale's own long patterns ("[$-F800]", "[$-F400]").
std::u16string FormatSystemDateTime(double serial, bool dates1904, bool longDate) {
    TDateTime date = 0;
    if (!DvrDateTime::TryFromOADate(dates1904, serial, date)) return HashesText();
    const TFormatSettings& s = TDevuRerFormatSettings::Current().Settings();
    std::u16string out;
    if (!FormatDatePattern(longDate ? s.LongDateFormat : s.LongTimeFormat, s, date, out)) return HashesText();
    return out;
}

std::u16string FormatSectionsNumber(const TFormatSections& sections, double x, TUIColor& color,
                                    const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                    TAdaptativeFormats& adapt) {
    bool suppressMinus = false, useGeneral = false;
    std::u16string section;
    if (!sections.GetSection(x, suppressMinus, section, useGeneral)) return HashesText();
    if (useGeneral) return TDvrNumberFormat::FormatGeneralNumber(x);
    const bool dates1904 = Dates1904(workbook);
    if (IndexOfStr(section, u"[$-F800]", 5) >= 0) {
        hasDate = true;
        return FormatSystemDateTime(x, dates1904, true);
    }
    if (IndexOfStr(section, u"[$-F400]", 5) >= 0) {
        hasTime = true;
        return FormatSystemDateTime(x, dates1904, false);
    }
    return FormatNumberSection(workbook, suppressMinus, section, dates1904, x, color, adapt, hasDate, hasTime);
}

} // namespace

std::u16string TDvrNumberFormat::FormatNumber(double x, std::u16string_view format, TUIColor& color,
                                              const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                              TAdaptativeFormats& adapt) {
    hasDate = hasTime = false;
    adapt = TAdaptativeFormats::Empty();
    if (x == 0 && workbook != nullptr && workbook->GetHideZeroValues()) return std::u16string();
    if (format.empty()) return FormatGeneralNumber(x);
    const TFormatSections sections(format);
    return FormatSectionsNumber(sections, x, color, workbook, hasDate, hasTime, adapt);
}

bool TDvrNumberFormat::FormatHasDateOrTime(std::u16string_view format) {
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    FormatNumber(0, format, color, nullptr, hasDate, hasTime, adapt);
    return hasDate || hasTime;
}

std::u16string TDvrNumberFormat::FormatGeneralNumber(double x) {
    const double a = std::fabs(x);
    const int precision = a < 1e10 ? 10 : (a < 1e11 ? 11 : 6);
    return FloatToStrGeneralExp(precision, 0, TDevuRerFormatSettings::Current().Settings(), x);
}

} // namespace sorvelin::engine
