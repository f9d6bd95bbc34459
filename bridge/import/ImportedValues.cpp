#include "bridge/import/ImportedValues.h"

#include <algorithm>
#include <cmath>

#include "engine/api/CellFormats.h"
#include "engine/api/XlsFile.h"
#include "grid/NumberFormat.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TCellValueKind;
using engine::TXlsFile;

bool MayBeTypedAsValue(std::u16string_view text) {
    if (text.empty()) return false;
    if (text[0] == u'=' || text[0] == u'{') return true;
    if (text.find(u'<') != std::u16string_view::npos && text.find(u'>') != std::u16string_view::npos) return true;
    // Nothing longer is read as a number or a date.
    if (text.size() > 255) return false;
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return true;
    const auto isWord = [text](std::u16string_view word) {
        return text.size() == word.size() &&
               std::equal(text.begin(), text.end(), word.begin(), [](char16_t a, char16_t b) {
                   return (a >= u'a' && a <= u'z' ? static_cast<char16_t>(a - 32) : a) == b;
               });
    };
    return isWord(u"TRUE") || isWord(u"FALSE");
}

bool ShowsWholeNumbersAsDigits(uint32_t format) {
    // The word a workbook may store as a format of its own (as some writers do for every cell)
    // shows such a number as General does.
    static const uint32_t word = grid::CellNumberFormatId(u"General"),
                          ownWord = grid::CellNumberFormatId(u"General", true);
    return format == 0 || format == word || format == ownWord;
}

bool TypingGivesBack(const grid::TCellNumber& held) {
    return held.Kind == grid::TCellNumber::TKind::Number && std::abs(held.Number) < 1e10 &&
           held.Number == std::trunc(held.Number) && ShowsWholeNumbersAsDigits(held.Format);
}

uint32_t HeldFormatId(TXlsFile& xls, int32_t xf, const std::u16string& format) {
    // A format longer than a workbook holds was reported as one that could not be read, and its
    // cells show General: it is dropped with them, so no save fails on it.
    constexpr size_t kMostFormatUnits = 255;
    if (format.size() > kMostFormatUnits) return 0;
    return grid::CellNumberFormatId(format, xls.IsOwnNumberFormat(std::max(xf, 0)));
}

TImportedValues::TImportedValues(TXlsFile& xls, grid::TCellValues& values)
    : FXls(xls), FValues(values), FDates1904(xls.GetDates1904()) {}

void TImportedValues::Set(const TCellValue& value, int32_t xf, int32_t gc, int32_t gr, std::u16string_view text) {
    using TKind = grid::TCellNumber::TKind;
    const TCellValueKind kind = value.Kind();
    if (kind != TCellValueKind::Number && kind != TCellValueKind::StringValue && kind != TCellValueKind::Boolean &&
        kind != TCellValueKind::Error)
        return;
    if (text.empty()) return;
    // Most texts are typed back as the same text: only those typing might read as
    // something else are held.
    if (kind == TCellValueKind::StringValue) {
        bool held;
        if (text.size() <= 64) {
            held = MayBeTypedAsValue(text);
        } else {
            TLongText& known = FLongTexts[(reinterpret_cast<uintptr_t>(text.data()) >> 4) % FLongTexts.size()];
            if (known.Data != text.data() || known.Size != text.size())
                known = {text.data(), text.size(), MayBeTypedAsValue(text)};
            held = known.Held;
        }
        if (held) FValues.Set(gc, gr, {0, 0, TKind::Text}, text);
        return;
    }
    const int64_t key = int64_t(xf) * 2 + (kind == TCellValueKind::Number);
    auto found = FShownBy.find(key);
    if (found == FShownBy.end()) {
        const std::u16string format = FXls.GetFormat(std::max(xf, 0)).Format;
        bool hasDate = false, hasTime = false;
        if (kind == TCellValueKind::Number) {
            engine::TUIColor color = engine::TUIColor::Empty();
            engine::FormatValueRichWithFlags(value, format, color, hasDate, hasTime);
        }
        found = FShownBy.emplace(key, TShown{HeldFormatId(FXls, xf, format), hasDate}).first;
    }
    grid::TCellNumber held{0, found->second.Format, TKind::Number};
    switch (kind) {
    case TCellValueKind::Number:
        held.Number = FDates1904 && found->second.Date ? value.AsNumber() + 1462 : value.AsNumber();
        break;
    case TCellValueKind::Boolean:
        held.Kind = TKind::Boolean;
        held.Number = value.AsBoolean() ? 1 : 0;
        break;
    default:
        held.Kind = TKind::Error;
        held.Number = value.AsError();
        break;
    }
    if (!TypingGivesBack(held)) FValues.Set(gc, gr, held, text);
}

} // namespace sorvelin::bridge
