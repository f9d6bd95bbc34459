/*
 * Turns the dataValidations element of a worksheet into entries of the sheet's TDataValidationList
 * and back. Reading has two stages: ReadValidations collects infos and ranges with the formulas
 * still as text, then AddValidations has the formulas parsed in the context of the workbook and
 * adds one entry per range. The same code serves the 2007 and the 2010 form, and the x14 flag
 * chooses where formulas and ranges are found. Writing handles one form per call; BelongsToPass
 * decides which form a rule goes to, and XlsxDataValidationsNeedExtension tells whether the 2010
 * form has anything to write.
 */
#include "engine/xlsx/XlsxDataValidations.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/DataValidation.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

namespace {

// In this table and the next three, the position of a name is the code kept in
// TDataValidationInfo, so entries must not be reordered. Position 0 is the default, which the
// writer leaves out.
constexpr std::array<std::u16string_view, 8> Types = {u"none", u"whole", u"decimal",    u"list",
                                                      u"date", u"time",  u"textLength", u"custom"};
constexpr std::array<std::u16string_view, 8> DataValidationsOperators = {
    u"between",  u"notBetween",         u"equal",          u"notEqual", u"greaterThan",
    u"lessThan", u"greaterThanOrEqual", u"lessThanOrEqual"};
constexpr std::array<std::u16string_view, 3> ErrorStyles = {u"stop", u"warning", u"information"};
constexpr std::array<std::u16string_view, 11> ImeModes = {u"noControl", u"off",          u"on",           u"disabled",
                                                          u"hiragana",  u"fullKatakana", u"halfKatakana", u"fullAlpha",
                                                          u"halfAlpha", u"fullHangul",   u"halfHangul"};
// Bound to the prefix xm on the 2010 element; the f and sqref children are written with that
// prefix.
constexpr std::u16string_view DataValidationsXmNs = u"http://schemas.microsoft.com/office/excel/2006/main";

// Other texts read as 0.
template <std::size_t N> std::int32_t Code(const std::array<std::u16string_view, N>& names, std::u16string_view s) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) return static_cast<std::int32_t>(i);
    // 0 is also the code of the first name, so a missing attribute takes the default: no type
    // reads as none, no operator as between.
    return 0;
}

// Empty for code 0 and for codes outside the table; the writer then leaves the attribute out, and
// Code reads the absence as 0 again. In Types, 3 gives list, but 0 gives an empty text and not
// none.
template <std::size_t N> std::u16string_view Name(const std::array<std::u16string_view, N>& names, std::int32_t code) {
    return code > 0 && code < static_cast<std::int32_t>(N) ? names[static_cast<std::size_t>(code)] : u"";
}

// The text of an "xm:f" child (2010) or of the element itself (2007).
std::u16string FormulaText(TOpenXmlReader& reader, bool x14) {
    if (!x14) return reader.ReadElementText();
    // Stays empty without an f child; of several, the last one counts.
    std::u16string text;
    reader.ForEachChild([&] {
        if (reader.GetLocalName() == u"f")
            text = reader.ReadElementText();
        else
            reader.SkipTag();
    });
    return text;
}

// Sends a rule that is not empty to exactly one of the two forms: lists on other sheets to the
// 2010 form, the rest to the 2007 form. Empty rules are written in neither.
bool BelongsToPass(const TDataValidation& rule, bool x14) {
    return rule.IsOtherSheetList() == x14 && !rule.IsEmpty();
}

// The limit counts UTF-16 units, not characters.
std::u16string Cut(const std::u16string& text, std::int32_t max) {
    return text.size() > static_cast<std::size_t>(max) ? text.substr(0, static_cast<std::size_t>(max)) : text;
}

} // namespace

namespace {

// One dataValidation element between the two stages of reading. ReadValidations keeps it only with
// at least one usable range, which BaseCell relies on.
struct TReadValidation {
    TDataValidationInfo Info;
    std::vector<TXlsCellRange> Ranges;
};

// Rows and columns count from 0 and both ends are inclusive, so a range may end on MaxRowIndex or
// MaxColIndex itself.
bool UsableRange(const TXlsCellRange& r) {
    return r.Valid && r.Top >= 0 && r.Left >= 0 && r.Top <= r.Bottom && r.Left <= r.Right &&
           r.Bottom <= MaxRowIndex() && r.Right <= MaxColIndex();
}

// The validations of the element as written; formulas stay text.
std::vector<TReadValidation> ReadValidations(TOpenXmlReader& reader, TDataValidationList& list, bool x14) {
    // The list is shared by the 2007 element and the extension, so only values that differ from
    // the default are set: an element without them leaves what an earlier one stored.
    if (reader.GetAttributeBool(u"disablePrompts", false)) list.SetPromptsDisabled(true);
    if (const std::int32_t x = reader.GetAttributeInt(u"xWindow", 0); x != 0) list.SetWindowX(x);
    if (const std::int32_t y = reader.GetAttributeInt(u"yWindow", 0); y != 0) list.SetWindowY(y);
    std::vector<TReadValidation> result;
    // Bounded by the package's size: a compressed part can repeat one validation a million times.
    TPackageReader* package = reader.Package();
    // One validation per 16 bytes of archive, but at least 10000: an archive of 1,600,000 bytes
    // allows 100000, one of 50,000 bytes still 10000. Without a package the limit is 10000.
    const std::uint64_t maxValidations =
        std::max<std::uint64_t>(10000, package ? static_cast<std::uint64_t>(package->Zip().ArchiveSize()) / 16 : 0);
    std::uint64_t count = 0;
    reader.ForEachChild([&] {
        if (reader.GetLocalName() != u"dataValidation") {
            reader.SkipTag();
            return;
        }
        // Counts the elements met, including those dropped further down for lack of a usable
        // range.
        if (++count > maxValidations) {
            // Only the first element over the limit is traced; the others are skipped without a
            // message.
            if (count == maxValidations + 1 && TraceEnabled())
                TraceError(std::make_unique<TRecoveryDroppedItem>(
                    u"More validations than the file's size allows: the rest are left out.", u"data validation",
                    reader.CurrentPartName()));
            reader.SkipTag();
            return;
        }
        TReadValidation v;
        TDataValidationInfo& info = v.Info;
        info.ValidationType = Code(Types, reader.GetAttribute(u"type"));
        info.ErrorStyle = Code(ErrorStyles, reader.GetAttribute(u"errorStyle"));
        info.ImeMode = Code(ImeModes, reader.GetAttribute(u"imeMode"));
        info.Condition = Code(DataValidationsOperators, reader.GetAttribute(u"operator"));
        info.AllowBlank = reader.GetAttributeBool(u"allowBlank", false);
        // The attribute has the opposite sense of the model's field: showDropDown="1" in the file
        // hides the arrow of the list. Left out, the arrow is shown.
        info.ShowDropDown = !reader.GetAttributeBool(u"showDropDown", false);
        info.ShowInputMessage = reader.GetAttributeBool(u"showInputMessage", false);
        info.ShowErrorMessage = reader.GetAttributeBool(u"showErrorMessage", false);
        info.ErrorTitle = reader.GetAttribute(u"errorTitle");
        info.ErrorText = reader.GetAttribute(u"error");
        info.InputTitle = reader.GetAttribute(u"promptTitle");
        info.InputText = reader.GetAttribute(u"prompt");
        // The 2007 form keeps its ranges in an attribute, the 2010 form in a child element read
        // below.
        if (!x14) v.Ranges = reader.GetAttributeRangeList(u"sqref", false);
        std::u16string f1, f2;
        reader.ForEachChild([&] {
            const std::u16string& name = reader.GetLocalName();
            if (name == u"formula1")
                f1 = FormulaText(reader, x14);
            else if (name == u"formula2")
                f2 = FormulaText(reader, x14);
            else if (name == u"sqref" && x14)
                v.Ranges = ParseXlsxRangeList(reader.ReadElementText(), false);
            else
                reader.SkipTag();
        });
        // A list whose formula starts with a quote carries its items itself; otherwise the formula
        // refers to cells or a name. This must be decided on the text as read, before the equals
        // sign is put in front.
        info.ListInFormula = info.ValidationType == TDataValidationDataType::List && !f1.empty() && f1[0] == u'"';
        // The model's formulas start with an equals sign, the file's do not. An absent formula
        // stays empty instead of becoming a lone sign.
        if (!f1.empty()) info.FirstFormula = u"=" + f1;
        if (!f2.empty()) info.SecondFormula = u"=" + f2;
        // The model separates the items of an explicit list with U+0000.
        if (info.ListInFormula)
            for (char16_t& c : info.FirstFormula)
                if (c == u',') c = 0;
        // Ranges outside the grid are dropped one by one; the validation goes only when none is
        // left.
        std::erase_if(v.Ranges, [](const TXlsCellRange& r) { return !UsableRange(r); });
        if (!v.Ranges.empty()) result.push_back(std::move(v));
    });
    return result;
}

// Relative references count from the smallest row and column of all the ranges.
void BaseCell(const TReadValidation& v, std::int32_t& row, std::int32_t& col) {
    // For C5:C9 and A7 the rows are 4 and 6 and the columns 2 and 0, which gives row 4, column 0:
    // cell A5, which lies in neither range. The first range alone would give the wrong base.
    row = v.Ranges[0].Top;
    col = v.Ranges[0].Left;
    for (const TXlsCellRange& r : v.Ranges) {
        row = std::min(row, r.Top);
        col = std::min(col, r.Left);
    }
}

// When recovering, a validation whose formula cannot be read is passed over.
void AddValidations(TDataValidationList& list, const std::vector<TReadValidation>& read,
                    const TDataValidationContext& context, bool recovering, std::u16string_view part = {}) {
    // The result of CreateFromInfo is thrown away: the call only proves that the formulas parse
    // before the first range is added, so a validation that fails leaves none of its ranges
    // behind. Those before it in the vector are already in the list when the exception goes on to
    // the caller.
    for (const TReadValidation& v : read) {
        std::int32_t row = 0, col = 0;
        BaseCell(v, row, col);
        try {
            (void)TDataValidation::CreateFromInfo(v.Info, context, row, col, true);
        } catch (const Exception& e) {
            if (!recovering) throw;
            TraceDropped(u"data validation", part, e);
            continue;
        }
        // All ranges get the same base cell, not their own corner, so that relative references
        // mean the same in each of them.
        for (const TXlsCellRange& r : v.Ranges)
            list.AddValidation(r, v.Info, row, col, true, false, false, context);
    }
}

} // namespace

void ReadXlsxDataValidations(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook, std::int32_t sheetIndex,
                             bool x14, bool recovering) {
    TDataValidationList& list = sheet.DataValidations();
    // Taken before ReadValidations moves the reader on; it names the part in the trace of a
    // dropped validation.
    const std::u16string part = reader.CurrentPartName();
    AddValidations(list, ReadValidations(reader, list, x14), TDataValidationContext{workbook, sheetIndex, nullptr},
                   recovering, part);
}

bool ReadXlsxDataValidationsExtension(const std::u16string& extXml, TSheet& sheet, IFormulaWorkbook* workbook,
                                      std::int32_t sheetIndex) {
    TDataValidationList& list = sheet.DataValidations();
    const TDataValidationContext context{workbook, sheetIndex, nullptr};
    std::vector<TReadValidation> read;
    try {
        // The kept XML is text, while the reader works on a stream of bytes, hence the detour
        // through UTF-8.
        const std::string utf8 = ToUtf8(extXml);
        TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
        TOpenXmlReader reader(stream, false);
        reader.ForEachRootElement([&] {
            reader.ForEachChild([&] {
                if (reader.GetLocalName() != u"dataValidations") {
                    reader.SkipTag();
                    return;
                }
                auto part = ReadValidations(reader, list, true);
                for (auto& v : part)
                    read.push_back(std::move(v));
            });
        });
        // Every formula must parse before the list changes.
        for (const TReadValidation& v : read) {
            std::int32_t row = 0, col = 0;
            BaseCell(v, row, col);
            (void)TDataValidation::CreateFromInfo(v.Info, context, row, col, true);
        }
    } catch (const Exception&) {
        // The caller keeps the extension as it was read, to be written back.
        return false;
    }
    // Not recovering, because the formulas have passed the same check above. It stands outside the
    // try, so an exception from here reaches the caller instead of becoming false.
    AddValidations(list, read, context, false);
    return true;
}

bool XlsxDataValidationsNeedExtension(const TSheet& sheet) {
    const TDataValidationList& list = sheet.DataValidations();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        if (BelongsToPass(list.GetRule(i), true)) return true;
    return false;
}

void WriteXlsxDataValidations(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook,
                              std::int32_t sheetIndex, bool x14) {
    TDataValidationList& list = sheet.DataValidations();
    std::vector<std::int32_t> pass;
    // The indices are gathered first because the count attribute precedes the children, and
    // because a form without rules must not leave an empty element.
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        if (BelongsToPass(list.GetRule(i), x14)) pass.push_back(i);
    if (pass.empty()) return;
    const TDataValidationContext context{workbook, sheetIndex, nullptr};
    writer.WriteStartElementEx(u"dataValidations", false);
    if (x14) writer.WriteAttributeFull(u"xmlns", u"", DataValidationsXmNs, u"xm");
    if (list.GetWindowX() != 0) writer.WriteAttributeInt(u"xWindow", list.GetWindowX());
    if (list.GetWindowY() != 0) writer.WriteAttributeInt(u"yWindow", list.GetWindowY());
    if (list.GetPromptsDisabled()) writer.WriteAttribute(u"disablePrompts", u"1");
    writer.WriteAttributeInt(u"count", static_cast<std::int32_t>(pass.size()));
    for (std::int32_t i : pass) {
        const TDataValidationInfo info = list.GetValidationInfo(i, context, true);
        const std::vector<TXlsCellRange> ranges = list.GetValidationRanges(i, false);
        writer.WriteStartElementEx(u"dataValidation", false);
        if (auto n = Name(Types, info.ValidationType); !n.empty()) writer.WriteAttribute(u"type", n);
        if (auto n = Name(ErrorStyles, info.ErrorStyle); !n.empty()) writer.WriteAttribute(u"errorStyle", n);
        if (auto n = Name(ImeModes, info.ImeMode); !n.empty()) writer.WriteAttribute(u"imeMode", n);
        if (auto n = Name(DataValidationsOperators, info.Condition); !n.empty()) writer.WriteAttribute(u"operator", n);
        if (info.AllowBlank) writer.WriteAttribute(u"allowBlank", u"1");
        // Turned round again, as in reading: the attribute is written only when the arrow is
        // hidden.
        if (!info.ShowDropDown) writer.WriteAttribute(u"showDropDown", u"1");
        if (info.ShowInputMessage) writer.WriteAttribute(u"showInputMessage", u"1");
        if (info.ShowErrorMessage) writer.WriteAttribute(u"showErrorMessage", u"1");
        writer.WriteAttribute(u"errorTitle", Cut(info.ErrorTitle, MaxDvErrorTitleLength()));
        writer.WriteAttribute(u"error", Cut(info.ErrorText, MaxDvErrorTextLength()));
        writer.WriteAttribute(u"promptTitle", Cut(info.InputTitle, MaxDvPromptTitleLength()));
        writer.WriteAttribute(u"prompt", Cut(info.InputText, MaxDvPromptTextLength()));
        if (!x14) writer.WriteAttributeRangeList(u"sqref", ranges, false);
        for (int k = 0; k < 2; ++k) {
            std::u16string text = k == 0 ? info.FirstFormula : info.SecondFormula;
            if (text.empty()) continue;
            // Undoes the two changes made in reading: the equals sign goes, and U+0000 between the
            // items of an explicit list becomes a comma again, so a model text of Yes, U+0000, No
            // is written as Yes,No within its quotes.
            if (text[0] == u'=') text.erase(0, 1);
            if (k == 0 && info.ListInFormula)
                for (char16_t& c : text)
                    if (c == 0) c = u',';
            const std::u16string_view element = k == 0 ? u"formula1" : u"formula2";
            if (x14) {
                writer.WriteStartElementEx(element, false);
                writer.WriteStartElementPrefix(u"f", u"xm", false);
                writer.WriteText(text);
                writer.WriteEndElement();
                writer.WriteEndElement();
            } else {
                writer.WriteElementString(element, text);
            }
        }
        // In the 2010 form the ranges follow the formulas as a child element.
        if (x14) {
            writer.WriteStartElementPrefix(u"sqref", u"xm", false);
            writer.WriteText(XlsxRangeListToText(ranges, false));
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

} // namespace sorvelin::engine
