#include "engine/formats/NumberFormat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "engine/formats/DateTimeSection.h"
#include "engine/formats/FormatSections.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberSection.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// The significant digits General shows: 10 below 1E10, 11 below 1E11, else 6 beside the exponent.
int GeneralPrecision(double x) {
    const double a = std::fabs(x);
    return a < 1e10 ? 10 : (a < 1e11 ? 11 : 6);
}

bool Dates1904(const IFormatWorkbook* workbook) {
    return workbook != nullptr && workbook->GetDates1904();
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

// A format string read once: its sections and each section's steps, for the
// settings that were current then.
struct TCompiledFormat {
    TFormatSections Sections;
    const TDevuRerFormatSettings* Settings;
    std::array<std::shared_ptr<const TCompiledSection>, 4> Slots;
    std::array<int, 4> SystemTag{};
    // The locale's long date or long time pattern, read, where SystemTag names one.
    std::array<TDatePieces, 4> SystemPattern;
    // One section without a condition takes every number.
    bool SingleSection = false;

    explicit TCompiledFormat(std::u16string_view format) : Sections(format), Settings(nullptr) {
        // Read again should the culture change meanwhile: every section reads the same settings.
        while (Settings != &TDevuRerFormatSettings::Current()) {
            Settings = &TDevuRerFormatSettings::Current();
            for (size_t i = 0; i < Slots.size(); ++i) {
                SystemTag[i] = SystemDateTimeTag(Sections.Sections[i].Text);
                Slots[i] = SystemTag[i] == 0 ? CompileNumberSection(Sections.Sections[i].Text) : nullptr;
                const TFormatSettings& s = Settings->Settings();
                SystemPattern[i] = SystemTag[i] == 0
                                       ? TDatePieces()
                                       : CompileDatePattern(SystemTag[i] == 1 ? s.LongDateFormat : s.LongTimeFormat, s);
            }
        }
        SingleSection = Sections.SectionCount == 1 && Sections.Sections[0].ConditionPos <= 0;
    }
};

// The same format text, compared eight bytes at a time in place (the
// character-wise comparison of u16string costs several times more, and a call
// to memcmp more than these few words).
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    const size_t bytes = a.size() * sizeof(char16_t);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y) return false;
    }
    for (; i < bytes; ++i) {
        if (p[i] != q[i]) return false;
    }
    return true;
}

// The format that is the word General as files store it: two overlapping eight-byte words.
inline bool IsGeneralWord(std::u16string_view format) {
    static constexpr char16_t kWord[] = u"General";
    if (format.size() != 7) return false;
    std::uint64_t a = 0, b = 0, x = 0, y = 0;
    std::memcpy(&a, format.data(), 8);
    std::memcpy(&b, format.data() + 3, 8);
    std::memcpy(&x, kWord, 8);
    std::memcpy(&y, kWord + 3, 8);
    return a == x && b == y;
}

struct TFormatHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};

// A format longer than a workbook holds (a recovered file may keep one) shows values as General: it
// is never parsed, however long it is.
std::u16string_view Parsable(std::u16string_view format) {
    constexpr std::size_t MaxFormatLength = 255;
    return format.size() > MaxFormatLength ? std::u16string_view(u"General") : format;
}

// The formats this thread has seen. A sheet uses few formats, so the last one
// is checked first; a file with very many starts the table afresh.
const TCompiledFormat& CompiledFormat(std::u16string_view format) {
    struct TCache {
        std::unordered_map<std::u16string, std::unique_ptr<TCompiledFormat>, TFormatHash, std::equal_to<>> Map;
        const TCompiledFormat* Last = nullptr;
    };
    static constexpr size_t kMaxFormats = 4096;
    thread_local TCache cache;
    const TDevuRerFormatSettings* settings = &TDevuRerFormatSettings::Current();
    if (cache.Last != nullptr && cache.Last->Settings == settings &&
        SameText(cache.Last->Sections.FormatString, format)) {
        return *cache.Last;
    }
    auto it = cache.Map.find(format);
    if (it == cache.Map.end()) {
        if (cache.Map.size() >= kMaxFormats) cache.Map.clear();
        it = cache.Map.emplace(std::u16string(format), std::make_unique<TCompiledFormat>(Parsable(format))).first;
    } else if (it->second->Settings != settings) {
        it->second = std::make_unique<TCompiledFormat>(Parsable(format));
    }
    cache.Last = it->second.get();
    return *cache.Last;
}

// A date or time in one of the locale's own long patterns ("[$-F800]", "[$-F400]").
void FormatSystemDateTime(const TCompiledFormat& format, std::int32_t index, double serial, bool dates1904,
                          std::u16string& out) {
    // The long time shows seconds: count it from the nearest second.
    const TTimeValue time = PrepareTimeValue(serial, format.SystemTag[index] == 2 ? 0 : -1);
    out.clear();
    if (!FormatSerialPattern(format.SystemPattern[index], format.Settings->Settings(), dates1904, time, out)) {
        out = HashesText();
    }
}

// The number x with the section chosen for it.
void FormatSectionsNumber(const TCompiledFormat& format, double x, TUIColor& color, const IFormatWorkbook* workbook,
                          bool& hasDate, bool& hasTime, TAdaptativeFormats& adapt, std::u16string& out,
                          const TCellValue* generalValue) {
    const TFormatSections& sections = format.Sections;
    bool suppressMinus = false;
    const std::int32_t index = format.SingleSection ? 0 : sections.SelectSection(x, suppressMinus);
    if (index >= sections.SectionCount || index > TFormatSections::TextSlot) {
        out = sections.ConditionFailsAlone() ? TDvrNumberFormat::FormatGeneralNumber(x) : HashesText();
        return;
    }
    if (!sections.Defined[index]) {
        out = generalValue != nullptr ? generalValue->ToString() : TDvrNumberFormat::FormatGeneralNumber(x);
        return;
    }
    const bool dates1904 = Dates1904(workbook);
    if (const int tag = format.SystemTag[index]) {
        (tag == 1 ? hasDate : hasTime) = true;
        FormatSystemDateTime(format, index, x, dates1904, out);
        return;
    }
    RenderNumberSection(*format.Slots[index], workbook, suppressMinus, dates1904, x, color, adapt, hasDate, hasTime,
                        out);
}

std::u16string FormatGeneral(const TCellValue& value) {
    if (value.IsError()) return GetErrorText(value.AsError());
    if (value.IsNumber()) return TDvrNumberFormat::FormatGeneralNumber(value.AsNumber());
    if (value.IsBoolean()) return BoolToFormulaText(value.AsBoolean());
    return value.ToString();
}

void FormatDateTimeValue(const TCompiledFormat& format, TDateTime date, TUIColor& color,
                         const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime, TAdaptativeFormats& adapt,
                         const TCellValue& value, std::u16string& out) {
    const bool dates1904 = Dates1904(workbook);
    double serial = 0;
    if (!DvrDateTime::TryToOADate(dates1904, date, serial)) {
        out = HashesText();
        return;
    }
    // General shows a date by its text; a negative serial has no date in the 1900 system.
    if (serial >= 0) {
        FormatSectionsNumber(format, serial, color, workbook, hasDate, hasTime, adapt, out, &value);
        return;
    }
    if (!dates1904) {
        bool suppressMinus = false;
        const std::int32_t index = format.Sections.SelectSection(serial, suppressMinus);
        const bool found = index < format.Sections.SectionCount && index <= TFormatSections::TextSlot;
        out = found && !format.Sections.Defined[index] ? value.ToString() : HashesText();
        return;
    }
    FormatSectionsNumber(format, -serial, color, workbook, hasDate, hasTime, adapt, out, &value);
    if (out != HashesText()) {
        out.insert(out.begin(), u'-');
        adapt.InsertShift(0);
    }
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

// The text of a value into out; a rich string that comes back as it is (runs
// included) is returned instead, out left alone.
const TRichString* FormatCellValue(const TCellValue& cellValue, std::u16string_view format, TUIColor& color,
                                   const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                   TAdaptativeFormats& adapt, std::u16string& out,
                                   std::optional<TCellValue>& formulaResult) {
    hasDate = hasTime = false;
    adapt.FillPos = -1;
    adapt.Spacing.clear();
    const TCellValue* value = &cellValue;
    if (cellValue.IsFormula()) {
        formulaResult = TCellValue::FromSingleFormulaValue(cellValue.FormulaResult());
        value = &*formulaResult;
    }
    if (value->IsNumber() && value->AsNumber() == 0 && workbook != nullptr && workbook->GetHideZeroValues()) {
        out.clear();
        return nullptr;
    }
    if (format.empty()) {
        if (value->IsString() && value->AsStringValue().RunCount() > 0) return &value->AsStringValue();
        out = FormatGeneral(*value);
        return nullptr;
    }
    const TCompiledFormat& compiled = CompiledFormat(format);
    if (value->IsString() && value->AsStringValue().RunCount() > 0 && !compiled.Sections.HasDecoratingTextSection()) {
        return &value->AsStringValue();
    }
    switch (value->Kind()) {
    case TCellValueKind::Empty:
        out.clear();
        break;
    case TCellValueKind::Number:
        FormatSectionsNumber(compiled, value->AsNumber(), color, workbook, hasDate, hasTime, adapt, out, nullptr);
        break;
    case TCellValueKind::DateTime:
        FormatDateTimeValue(compiled, value->AsDateTime(), color, workbook, hasDate, hasTime, adapt, *value, out);
        break;
    case TCellValueKind::StringValue:
        out = FormatTextValue(compiled.Sections, value->AsStringValue().Value(), color, workbook, adapt);
        break;
    case TCellValueKind::Boolean:
        out = BoolToFormulaText(value->AsBoolean());
        break;
    case TCellValueKind::Error:
        out = GetErrorText(value->AsError());
        break;
    default:
        out = value->ToString();
        break;
    }
    return nullptr;
}

TRichString FormatCellRich(const TCellValue& value, std::u16string_view format, TUIColor& color,
                           const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime, TAdaptativeFormats& adapt) {
    std::u16string out;
    std::optional<TCellValue> formulaResult;
    if (const TRichString* same =
            FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt, out, formulaResult)) {
        return *same;
    }
    return TRichString(std::move(out));
}

} // namespace

std::u16string TDvrNumberFormat::FormatValueAsText(const TCellValue& value, std::u16string_view format,
                                                   const IFormatWorkbook* workbook) {
    std::u16string out;
    FormatValueInto(value, format, workbook, out);
    return out;
}

void TDvrNumberFormat::FormatValueInto(const TCellValue& value, std::u16string_view format,
                                       const IFormatWorkbook* workbook, std::u16string& out) {
    if (value.IsNumber()) {
        // Most cells: a number, straight to its text.
        const double x = value.AsNumber();
        out.clear();
        if (x == 0 && workbook != nullptr && workbook->GetHideZeroValues()) return;
        if (format.empty()) {
            // General: a number's ten digits.
            AppendGeneralText(x, GeneralPrecision(x), TExponentForm::Signed,
                              TDevuRerFormatSettings::Current().Settings().DecimalSeparator, out);
            return;
        }
        if (IsGeneralWord(format)) {
            // The section of the word alone: its minus, then the number in eleven characters.
            if (x < 0) out += u'-';
            AppendShortGeneralText(std::fabs(x), TDevuRerFormatSettings::Current().Settings().DecimalSeparator, out);
            return;
        }
        TUIColor color;
        bool hasDate = false, hasTime = false;
        TAdaptativeFormats adapt;
        FormatSectionsNumber(CompiledFormat(format), x, color, workbook, hasDate, hasTime, adapt, out, nullptr);
        return;
    }
    if (format.empty() && value.IsString()) {
        // General: a text as it is.
        out.assign(value.AsStringValue().Value());
        return;
    }
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    out.clear();
    std::optional<TCellValue> formulaResult;
    if (const TRichString* same =
            FormatCellValue(value, format, color, workbook, hasDate, hasTime, adapt, out, formulaResult)) {
        out.assign(same->Value());
    }
}

TRichString TDvrNumberFormat::FormatValueRich(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                              const IFormatWorkbook* workbook) {
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    return FormatCellRich(value, format, color, workbook, hasDate, hasTime, adapt);
}

TRichString TDvrNumberFormat::FormatValueRichWithFlags(const TCellValue& value, std::u16string_view format,
                                                       TUIColor& color, const IFormatWorkbook* workbook, bool& hasDate,
                                                       bool& hasTime) {
    TAdaptativeFormats adapt;
    return FormatCellRich(value, format, color, workbook, hasDate, hasTime, adapt);
}

TRichString TDvrNumberFormat::FormatValueAdaptative(const TCellValue& value, std::u16string_view format,
                                                    TUIColor& color, const IFormatWorkbook* workbook, bool& hasDate,
                                                    bool& hasTime, TAdaptativeFormats& adapt) {
    return FormatCellRich(value, format, color, workbook, hasDate, hasTime, adapt);
}

std::u16string TDvrNumberFormat::FormatNumber(double x, std::u16string_view format, TUIColor& color,
                                              const IFormatWorkbook* workbook, bool& hasDate, bool& hasTime,
                                              TAdaptativeFormats& adapt) {
    hasDate = hasTime = false;
    adapt = TAdaptativeFormats::Empty();
    if (x == 0 && workbook != nullptr && workbook->GetHideZeroValues()) return std::u16string();
    if (format.empty()) return FormatGeneralNumber(x);
    std::u16string out;
    FormatSectionsNumber(CompiledFormat(format), x, color, workbook, hasDate, hasTime, adapt, out, nullptr);
    return out;
}

bool TDvrNumberFormat::FormatHasDateOrTime(std::u16string_view format) {
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    FormatNumber(0, format, color, nullptr, hasDate, hasTime, adapt);
    return hasDate || hasTime;
}

std::u16string TDvrNumberFormat::FormatGeneralNumber(double x) {
    std::u16string text;
    AppendGeneralText(x, GeneralPrecision(x), TExponentForm::Signed,
                      TDevuRerFormatSettings::Current().Settings().DecimalSeparator, text);
    return text;
}

} // namespace sorvelin::engine
