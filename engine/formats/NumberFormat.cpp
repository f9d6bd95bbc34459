#include "engine/formats/NumberFormat.h"

#include <cmath>

#include "engine/formats/DateTimeSection.h"
#include "engine/formats/FormatSections.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberSection.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

bool Dates1904(const IFormatWorkbook* workbook) {
    return workbook != nullptr && workbook->GetDates1904();
}

// A date or time in one of the locale's own long patterns ("[$-F800]", "[$-F400]").
std::u16string FormatSystemDate(TDateTime date, bool longDate) {
    const TFormatSettings& s = TDevuRerFormatSettings::Current().Settings();
    std::u16string out;
    if (!FormatDatePattern(longDate ? s.LongDateFormat : s.LongTimeFormat, s, date, out)) return HashesText();
    return out;
}

std::u16string FormatSystemDateTime(double serial, bool dates1904, bool longDate) {
    TDateTime date = 0;
    if (!DvrDateTime::TryFromOADate(dates1904, serial, date)) return HashesText();
    return FormatSystemDate(date, longDate);
}

// "[$-F800]" and "[$-F400]" in any letter case: 1 long date, 2 long time, 0 neither.
int SystemDateTimeTag(std::u16string_view section) {
    for (size_t at = section.find(u"[$-"); at != std::u16string_view::npos; at = section.find(u"[$-", at + 1)) {
        if (at + 8 > section.size() || section[at + 7] != u']' || section[at + 5] != u'0' || section[at + 6] != u'0') {
            continue;
        }
        const char16_t f = section[at + 3], d = section[at + 4];
        if (f != u'F' && f != u'f') continue;
        if (d == u'8') return 1;
        if (d == u'4') return 2;
    }
    return 0;
}

std::u16string FormatSectionsNumber(const TFormatSections& sections, double x, TUIColor& color,
                                    const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                    TAdaptativeFormats& adapt) {
    bool suppressMinus = false, useGeneral = false;
    std::u16string section;
    if (!sections.GetSection(x, suppressMinus, section, useGeneral)) return HashesText();
    if (useGeneral) return TDvrNumberFormat::FormatGeneralNumber(x);
    const bool dates1904 = Dates1904(workbook);
    if (const int tag = SystemDateTimeTag(section)) {
        (tag == 1 ? hasDate : hasTime) = true;
        return FormatSystemDateTime(x, dates1904, tag == 1);
    }
    return FormatNumberSection(workbook, suppressMinus, section, dates1904, x, color, adapt, hasDate, hasTime);
}

std::u16string FormatGeneral(const TCellValue& value) {
    if (value.IsError()) return GetErrorText(value.AsError());
    if (value.IsNumber()) return TDvrNumberFormat::FormatGeneralNumber(value.AsNumber());
    if (value.IsBoolean()) return BoolToFormulaText(value.AsBoolean());
    return value.ToString();
}

std::u16string FormatDateTimeValue(const TFormatSections& sections, TDateTime date, TUIColor& color,
                                   const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                   TAdaptativeFormats& adapt, const TCellValue& value) {
    const bool dates1904 = Dates1904(workbook);
    double serial = 0;
    if (!DvrDateTime::TryToOADate(dates1904, date, serial)) return HashesText();
    bool suppressMinus = false, useGeneral = false;
    std::u16string section;
    if (!sections.GetSection(serial, suppressMinus, section, useGeneral)) return HashesText();
    if (useGeneral) return FormatGeneral(value);
    if (const int tag = SystemDateTimeTag(section)) {
        (tag == 1 ? hasDate : hasTime) = true;
        return FormatSystemDate(date, tag == 1);
    }
    if (serial >= 0) {
        return FormatNumberSection(workbook, suppressMinus, section, dates1904, serial, color, adapt, hasDate, hasTime);
    }
    if (!dates1904) return HashesText();
    std::u16string text =
        FormatNumberSection(workbook, suppressMinus, section, dates1904, -serial, color, adapt, hasDate, hasTime);
    adapt.InsertShift(0);
    return u"-" + text;
}

// A string under the text section, or as it is.
std::u16string FormatTextValue(const TFormatSections& sections, const std::u16string& text, TUIColor& color,
                               const IFormatWorkbook* workbook, TAdaptativeFormats& adapt) {
    if (sections.SectionCount == 4) {
        const std::u16string& section = sections.Sections[TFormatSections::TextSlot].Text;
        TSectionState st(section);
        st.Pos = ReadSectionColor(section, color, workbook);
        while (!st.AtEnd()) {
            if (SkipBracket(st) || ReadLiteralToken(st) || AppendValueText(st, text)) continue;
            // A token the text section cannot show: the plain text alone.
            return text;
        }
        adapt = std::move(st.Adapt);
        return std::move(st.Output);
    }
    // Strings take a colour only from a section that is just the colour, or the colour and General.
    const std::u16string& first = sections.Sections[0].Text;
    TUIColor sectionColor = color;
    const std::int32_t after = ReadSectionColor(first, sectionColor, workbook);
    if (after > 0) {
        const std::u16string_view rest = std::u16string_view(first).substr(static_cast<size_t>(after));
        if (rest.empty() || StringEquals(rest, u"General", 5)) color = sectionColor;
    }
    return text;
}

TRichString FormatCellValue(const TCellValue& cellValue, std::u16string_view format, TUIColor& color,
                            const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime, TAdaptativeFormats& adapt) {
    hasDate = hasTime = false;
    adapt = TAdaptativeFormats::Empty();
    const TCellValue value =
        cellValue.IsFormula() ? TCellValue::FromSingleFormulaValue(cellValue.FormulaResult()) : cellValue;
    if (value.IsNumber() && value.AsNumber() == 0 && workbook != nullptr && workbook->GetHideZeroValues()) {
        return TRichString();
    }
    const TFormatSections sections(format);
    if (value.IsString() && value.AsStringValue().RunCount() > 0 && !sections.HasDecoratingTextSection()) {
        return value.AsStringValue();
    }
    if (format.empty()) return TRichString(FormatGeneral(value));
    switch (value.Kind()) {
    case TCellValueKind::Empty:
        return TRichString();
    case TCellValueKind::Number:
        return TRichString(FormatSectionsNumber(sections, value.AsNumber(), color, workbook, hasDate, hasTime, adapt));
    case TCellValueKind::DateTime:
        return TRichString(
            FormatDateTimeValue(sections, value.AsDateTime(), color, workbook, hasDate, hasTime, adapt, value));
    case TCellValueKind::StringValue:
        return TRichString(FormatTextValue(sections, value.AsStringValue().Value(), color, workbook, adapt));
    case TCellValueKind::Boolean:
        return TRichString(BoolToFormulaText(value.AsBoolean()));
    case TCellValueKind::Error:
        return TRichString(GetErrorText(value.AsError()));
    default:
        return TRichString(value.ToString());
    }
}

} // namespace

std::u16string TDvrNumberFormat::FormatValueAsText(const TCellValue& value, std::u16string_view format,
                                                   const IFormatWorkbook* workbook) {
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    return FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt).Value();
}

TRichString TDvrNumberFormat::FormatValueRich(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                              const IFormatWorkbook* workbook) {
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    return FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt);
}

TRichString TDvrNumberFormat::FormatValueRichWithFlags(const TCellValue& value, std::u16string_view format,
                                                       TUIColor& color, const IFormatWorkbook* workbook, bool& hasDate,
                                                       bool& hasTime) {
    TAdaptativeFormats adapt;
    return FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt);
}

TRichString TDvrNumberFormat::FormatValueAdaptative(const TCellValue& value, std::u16string_view format,
                                                    TUIColor& color, const IFormatWorkbook* workbook, bool& hasDate,
                                                    bool& hasTime, TAdaptativeFormats& adapt) {
    return FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt);
}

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
