// The frame every grid reader and writer shares: the exported text of a cell,
// its number formatting, cell-text classes, line lengths and file progress.
#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "grid/CellTextReduction.h"
#include "grid/NumberFormat.h"
#include "grid/StringGrid.h"

namespace sorvelin::grid {

namespace {
char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
} // namespace

std::u16string TStringGrid::ExportCell(int32_t ACol, int32_t ARow) {
    return Cells(ACol, ARow);
}

std::u16string TStringGrid::GetFormattedCell(int32_t ACol, int32_t ARow) {
    std::u16string text = ExportCell(ACol, ARow);
    if (!OnGetFloatFormat) return text;
    double value;
    bool isInteger;
    int64_t intValue;
    if (!ParseCellNumber(text, value, isInteger, intValue)) return text;
    std::u16string format = FloatFormat;
    bool useFormat = true;
    OnGetFloatFormat(*this, ACol, ARow, format, useFormat);
    if (!useFormat || format.empty()) return text;
    // A format naming "d" or "x" takes the value as an integer; a text that is no integer then fails.
    const bool asInteger = format.find_first_of(u"dx") != std::u16string::npos;
    std::u16string formatted;
    const bool ok =
        asInteger ? isInteger && FormatInteger(format, intValue, formatted) : FormatFloat(format, value, formatted);
    return ok ? formatted : text;
}

namespace {
bool StringGridExportIsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool StringGridExportIsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// RTF text on one line. Line breaks mean nothing in RTF, except that one ends a control
// word: where a break follows a control word it becomes the space that ends the word
// ("\par" CR LF "Next" must not turn into the unknown word "\parNext").
std::u16string JoinRTFLines(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool afterWord = false;
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (afterWord) out.push_back(u' ');
            afterWord = false;
            ++i;
            continue;
        }
        afterWord = false;
        if (c == u'\\' && i + 1 < text.size() && StringGridExportIsAsciiLetter(text[i + 1])) {
            size_t j = i + 1;
            while (j < text.size() && StringGridExportIsAsciiLetter(text[j]))
                ++j;
            if (j < text.size() && text[j] == u'-' && j + 1 < text.size() && StringGridExportIsAsciiDigit(text[j + 1]))
                ++j;
            while (j < text.size() && StringGridExportIsAsciiDigit(text[j]))
                ++j;
            out.append(text.substr(i, j - i));
            afterWord = true;
            i = j;
        } else if (c == u'\\' && i + 1 < text.size() && text[i + 1] != u'\r' && text[i + 1] != u'\n') {
            out.append(text.substr(i, 2)); // a control symbol such as \\ or \{
            i += 2;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}
} // namespace

bool TStringGrid::SaveCellKeepsText() const {
    // A derived grid may export other texts; so may the handlers, number formats, merged cells left
    // empty, check boxes (cell properties) and HTML reduced to plain text.
    return typeid(*this) == typeid(TStringGrid) && !OnSaveCell && !(SaveVirtCells && OnGetFloatFormat) &&
           (SaveMergedCells || MergedRanges().empty()) && !HasAnyCellProperties() && SaveWithHTML;
}

std::u16string TStringGrid::SaveCell(int32_t ACol, int32_t ARow) {
    std::u16string text = SaveVirtCells ? GetFormattedCell(ACol, ARow) : Cells(ACol, ARow);
    if (!SaveMergedCells && !IsBaseCell(ACol, ARow)) text.clear();
    if (text.empty()) {
        const auto& props = CellProperties(ACol, RealRowIndex(ARow));
        if (props.CellType == TCellType::ctCheckBox || props.CellType == TCellType::ctTriStateCheckBox) {
            if (props.CheckState == TCheckState::csChecked) {
                text = CheckTrue;
                if (OnGetCheckTrue) OnGetCheckTrue(*this, ACol, ARow, text);
            } else {
                text = CheckFalse;
                if (OnGetCheckFalse) OnGetCheckFalse(*this, ACol, ARow, text);
            }
        }
    }
    switch (ClassifyCellText(text, true)) {
    case 1:
        if (!SaveWithHTML) text = HTMLToPlainText(text);
        break;
    case 2:
        if (SaveWithRTF)
            text = JoinRTFLines(text);
        else
            text = RTFToPlainText(text);
        break;
    default:
        break;
    }
    if (OnSaveCell) OnSaveCell(*this, ACol, ARow, text);
    return text;
}

void TStringGrid::ExportNotification(TGridExportState, int32_t) {}

int32_t TStringGrid::ClassifyCellText(std::u16string_view text, bool lookForHTML) {
    if (text.empty()) return 0;
    if (text[0] == u'=') return 3;
    if (text.size() >= 2 && text[0] == u'|' && text[1] == u'\\') return 5;
    if (text.size() >= 2 && text[0] == u'{' && text[1] == u'\\') return 2;
    if (lookForHTML) {
        // The two characters after a '<' (a space stands past the end) mark a tag.
        const size_t n = text.size();
        for (size_t i = text.find(u'<'); i != std::u16string_view::npos && i + 1 < n; i = text.find(u'<', i + 1)) {
            const char16_t a = UpperAscii(text[i + 1]);
            const char16_t b = i + 2 < n ? UpperAscii(text[i + 2]) : u' ';
            if (a == u'/') return 1;
            static constexpr char16_t kPairs[][2] = {
                {u'I', u'M'}, {u'I', u'N'}, {u'B', u'R'}, {u'H', u'R'}, {u'C', u'O'}};
            for (const auto& p : kPairs)
                if (a == p[0] && b == p[1]) return 1;
        }
    }
    if (text.find(u"://") != std::u16string_view::npos || text.find(u"mailto:") != std::u16string_view::npos) return 4;
    return 0;
}

size_t TStringGrid::FindLineBreak(std::u16string_view text, size_t from, size_t& breakLength) {
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            breakLength = 1;
            return i;
        }
        if (text[i] == u'\r') {
            breakLength = i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            return i;
        }
    }
    breakLength = 0;
    return std::u16string_view::npos;
}

size_t TStringGrid::CharacterCount(std::u16string_view text) {
    size_t n = text.size();
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) --n;
    return n;
}

int32_t TStringGrid::MaxLineLengthInColumn(int32_t ACol) {
    size_t widest = 0;
    // Where SaveCell would give the stored text unchanged, the stored text is read in place.
    const bool plain = SaveCellKeepsText();
    std::u16string copy;
    for (int32_t r = 0; r < RowCount(); ++r) {
        std::u16string_view rest = CellView(ACol, r);
        if (!plain || IsRTFCellText(rest)) {
            copy = SaveCell(ACol, r);
            rest = copy;
        }
        for (;;) {
            size_t length = 0;
            const size_t at = FindLineBreak(rest, 0, length);
            widest = std::max(widest, CharacterCount(rest.substr(0, at)));
            if (at == std::u16string_view::npos || !Multilinecells) break;
            rest.remove_prefix(at + length);
        }
    }
    return static_cast<int32_t>(std::min<size_t>(widest, INT32_MAX));
}

void TStringGrid::LoadCellText(int32_t col, int32_t row, std::u16string_view text) {
    if (OnLoadCell) {
        std::u16string t(text);
        OnLoadCell(*this, col, row, t);
        SetCells(col, row, t);
    } else {
        SetCells(col, row, text);
    }
}

void TStringGrid::TFileProgress::Report(double percent) {
    const auto value = static_cast<int32_t>(std::lround(std::clamp(percent, 0.0, 100.0)));
    if (value == FLast || !FGrid.OnFileProgress) return;
    FLast = value;
    FGrid.OnFileProgress(FGrid, value);
}

} // namespace sorvelin::grid
