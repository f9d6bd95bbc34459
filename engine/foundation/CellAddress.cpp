/*
 * Reads and writes reference texts in A1 and R1C1 style. The single-cell readers end in
 * ParseCellText, which splits off the sheet name, then hands the cell text to ParseA1Parts or to
 * ReadR1C1Part, once for the row and once for the column. Range texts pass through SplitRangeText
 * and TryParseRangeCells, which reads its corners with the same cell reader. Rows and columns are
 * 1-based while base cells are 0-based, hence the 1 added or taken away in the R1C1 arithmetic.
 * Bad text makes the Try methods return false and ParseText and ParseRange raise, but overlong
 * R1C1 text raises from both.
 */
#include "engine/foundation/CellAddress.h"

#include <algorithm>

#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// The three helpers are declared noreturn, so Raise must leave by an exception; callers carry on
// as if the value were valid after the check.
[[noreturn]] void RaiseInvalidRowIndex(std::int32_t value) {
    Raise(TEngineError::InvalidRowIndex, {value});
}
[[noreturn]] void RaiseInvalidColIndex(std::int32_t value) {
    Raise(TEngineError::InvalidColumnIndex, {value});
}
[[noreturn]] void RaiseFormulaTooLong(std::u16string_view text) {
    Raise(TEngineError::FormulaTooLong, {text});
}

// ASCII only: an accented letter is no column letter, and it makes QuoteSheetName quote the name.
bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Row digits from start to the end of the text: the index after them, or -1
// when a character is no digit or the value leaves 1..MaxRowCount.
std::int32_t ParseRowDigits(std::u16string_view text, std::size_t start, std::int32_t& row) {
    // Leading zeros are harmless, so "007" gives 7. Text with no digit at all leaves the value 0
    // and fails the test after the loop.
    std::int64_t value = 0;
    std::size_t i = start;
    for (; i < text.size(); ++i) {
        if (!IsAsciiDigit(text[i])) return -1;
        value = value * 10 + (text[i] - u'0');
        // Checked after each digit, so the value stays near the limit however many digits follow
        // and the cast to 32 bits is exact.
        if (value > MaxRowCount()) return -1;
    }
    if (value < 1) return -1;
    row = static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(i);
}

// Index of the quote that closes a quoted text starting at 0 ("''" inside is
// one quote), or npos when the quote is never closed.
std::size_t ClosingQuote(std::u16string_view text) {
    // Starts at 1 because index 0 holds the opening quote. In "'a''b'" the pair at 2 and 3 is
    // passed over and the result is 5.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != u'\'') continue;
        if (i + 1 < text.size() && text[i + 1] == u'\'') {
            ++i;
            continue;
        }
        return i;
    }
    return std::u16string_view::npos;
}

// Wraps a 1-based position into 1..count.
std::int32_t WrapInto(std::int64_t value, std::int32_t count) {
    // The remainder takes the sign of the dividend, so positions below 1 need count added. With
    // count 16384, 0 gives -1, then 16383, and returns 16384; 16385 gives 0 and returns 1.
    std::int64_t r = (value - 1) % count;
    if (r < 0) r += count;
    return static_cast<std::int32_t>(r + 1);
}

// The defaults describe a part that is not in the text: Value stays -1, which callers see as Row
// or Col.
struct R1C1Part {
    bool Present = false;
    bool Absolute = false;
    std::int32_t Value = -1;
};

// Reads one "R..." or "C..." part of upper-cased R1C1 text at pos. Absolute
// numbers outside 1..count fail when checkLimits is set.
bool ReadR1C1Part(std::u16string_view cell, std::size_t& pos, char16_t letter, std::int32_t base, std::int32_t count,
                  bool checkLimits, std::u16string_view fullText, R1C1Part& part) {
    // Each step forward goes through take, so even a method that otherwise returns false on bad
    // text can raise here. The position counts within the cell part, while the message carries the
    // full text.
    auto take = [&]() {
        if (pos + 1 >= static_cast<std::size_t>(MaxFormulaLength())) RaiseFormulaTooLong(fullText);
        ++pos;
    };
    // A missing letter is a success that leaves pos and part untouched; the caller tells it apart
    // by Present.
    if (pos >= cell.size() || cell[pos] != letter) return true;
    part.Present = true;
    take();
    const bool relative = pos < cell.size() && cell[pos] == u'[';
    bool negative = false;
    if (relative) {
        take();
        if (pos < cell.size() && cell[pos] == u'-') {
            negative = true;
            take();
        }
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    // The loop stops one digit after the value passes the row limit, which keeps it within 32
    // bits. Digits left over stay at pos, where they count as a missing "]" or as rest text.
    while (pos < cell.size() && IsAsciiDigit(cell[pos]) && value <= MaxRowCount()) {
        value = value * 10 + (cell[pos] - u'0');
        ++digits;
        take();
    }
    if (relative) {
        // Brackets need at least one digit and a closing "]", so "R[]", "R[-]" and "R[5" fail.
        if (digits == 0 || pos >= cell.size() || cell[pos] != u']') return false;
        take();
        part.Absolute = false;
        // The base is 0-based, so 1 is added before the offset. "R[-2]" seen from base row 4 gives
        // 4 + 1 - 2 = 3; "R[-1]" from base row 0 gives 0, which wraps to the last row.
        part.Value = WrapInto(static_cast<std::int64_t>(base) + 1 + (negative ? -value : value), count);
    } else if (digits > 0) {
        if (checkLimits && (value < 1 || value > count)) return false;
        part.Absolute = true;
        part.Value = static_cast<std::int32_t>(value);
    } else {
        // A bare "R" or "C" means the row or column of the base cell itself, the same as offset 0.
        part.Absolute = false;
        part.Value = WrapInto(static_cast<std::int64_t>(base) + 1, count);
    }
    return true;
}

} // namespace

// ---- TCellAddress ----

TCellAddress TCellAddress::Create(std::int32_t row, std::int32_t col) {
    return CreateAbs(row, col, false, false);
}

TCellAddress TCellAddress::CreateAbs(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) {
    return CreateWithSheet(std::u16string_view(), row, col, rowAbsolute, colAbsolute);
}

// The other Create overloads for row and column end here. Nothing is range-checked, unlike in
// SetRow and SetCol, so row 0 or -1 is stored as given. IsSet is what sets the result apart from
// the null address.
TCellAddress TCellAddress::CreateWithSheet(std::u16string_view sheet, std::int32_t row, std::int32_t col,
                                           bool rowAbsolute, bool colAbsolute) {
    TCellAddress a;
    a.Row = row;
    a.Col = col;
    a.RowAbsolute = rowAbsolute;
    a.ColAbsolute = colAbsolute;
    a.Sheet = std::u16string(sheet);
    a.IsSet = true;
    return a;
}

TCellAddress TCellAddress::CreateFromText(std::u16string_view text) {
    TCellAddress a;
    a.ParseText(text);
    return a;
}

// 0 is accepted because it stands for no row; the 1-based lower limit for text is kept by
// ParseRowDigits.
void TCellAddress::SetRow(std::int32_t value) {
    if (value < 0 || value > MaxRowCount()) RaiseInvalidRowIndex(value);
    Row = value;
}

void TCellAddress::SetCol(std::int32_t value) {
    if (value < 0 || value > MaxColCount()) RaiseInvalidColIndex(value);
    Col = value;
}

// Puts "$" before each absolute part. A column of 0 adds no letters, while a row of 0 is still
// written as a number.
std::u16string TCellAddress::CellRef() const {
    std::u16string out = GetSheetPrefix();
    if (ColAbsolute) out += u'$';
    out += EncodeColumn(Col);
    if (RowAbsolute) out += u'$';
    out += IntToStrInv(Row);
    return out;
}

std::u16string TCellAddress::GetSheetPrefix() const {
    if (Sheet.empty()) return {};
    return QuoteSheetName(Sheet) + u'!';
}

std::u16string TCellAddress::GetR1C1Text(std::int32_t baseRow, std::int32_t baseCol) const {
    return GetSheetPrefix() + R1C1CellText(Row, Col, baseRow, baseCol, RowAbsolute, ColAbsolute);
}

// The address is overwritten even when the result is false, so keep a copy if the old value
// matters. The base cell plays no part in A1 mode.
bool TCellAddress::TryParse(std::u16string_view text) {
    return TryParseRelative(text, A1Mode, 0, 0);
}

void TCellAddress::ParseText(std::u16string_view text) {
    if (!TryParse(text)) RaiseInvalidCell(text);
}

bool TCellAddress::TryParseRelative(std::u16string_view text, std::int32_t mode, std::int32_t baseRow,
                                    std::int32_t baseCol) {
    bool noCol = false, noRow = false, restEmpty = false;
    return TryParseFull(text, mode, baseRow, baseCol, false, noCol, noRow, restEmpty);
}

namespace {

// TryParseFull with a switch for the limit check of absolute R1C1 numbers,
// which the sheet-name test leaves out on purpose.
bool ParseCellText(TCellAddress& a, std::u16string_view text, std::int32_t mode, std::int32_t baseRow,
                   std::int32_t baseCol, bool allowRest, bool checkLimits, bool& noColPart, bool& noRowPart,
                   bool& restEmpty) {
    // Resets the record before reading, so no field of an earlier address survives, and IsSet is
    // true from here on even if the text turns out bad.
    a = TCellAddress::Create(1, 1);
    noColPart = noRowPart = restEmpty = false;
    std::u16string sheet, cell;
    // The split also upper-cases the text, which is why ReadR1C1Part can compare with "R" and "C"
    // alone.
    TCellAddress::SplitSheetAndCell(text, sheet, cell);
    a.Sheet = sheet;
    // Any mode other than R1C1Mode is read as A1. There allowRest has no effect, since the row
    // digits must reach the end of the text.
    if (mode != TCellAddress::R1C1Mode) {
        if (!a.ParseA1Parts(cell)) return false;
        restEmpty = true;
        return true;
    }
    std::size_t pos = 0;
    R1C1Part r, c;
    // The row is read before the column from the same pos, so "C1R1" leaves "R1" as rest text and
    // fails unless allowRest is set.
    if (!ReadR1C1Part(cell, pos, u'R', baseRow, MaxRowCount(), checkLimits, text, r)) return false;
    if (!ReadR1C1Part(cell, pos, u'C', baseCol, MaxColCount(), checkLimits, text, c)) return false;
    // One part may be missing, for whole rows or columns, but not both. This also turns away empty
    // text.
    if (!r.Present && !c.Present) return false;
    a.Row = r.Value;
    a.Col = c.Value;
    a.RowAbsolute = r.Absolute;
    a.ColAbsolute = c.Absolute;
    noRowPart = !r.Present;
    noColPart = !c.Present;
    // Blanks after the reference do not count as rest text.
    restEmpty = TrimText(std::u16string_view(cell).substr(pos)).empty();
    return restEmpty || allowRest;
}

} // namespace

bool TCellAddress::TryParseFull(std::u16string_view text, std::int32_t mode, std::int32_t baseRow, std::int32_t baseCol,
                                bool allowRest, bool& noColPart, bool& noRowPart, bool& restEmpty) {
    return ParseCellText(*this, text, mode, baseRow, baseCol, allowRest, true, noColPart, noRowPart, restEmpty);
}

bool TCellAddress::ParseA1Parts(std::u16string_view text) {
    ColAbsolute = !text.empty() && text[0] == u'$';
    std::int32_t col = 0;
    // With skipDollar off, the letters end at a "$", which then belongs to the row. For "$B$3"
    // reading starts at 1, returns 2 with column 2, the "$" at 2 makes the row absolute and the
    // digits start at 3.
    const std::int32_t afterLetters = ParseColumnLetters(text, ColAbsolute ? 1 : 0, false, col);
    if (afterLetters < 0) return false;
    // ParseColumnLetters has already limited the column, and ParseRowDigits does so for the row,
    // so the setters do not raise here.
    SetCol(col);
    std::size_t pos = static_cast<std::size_t>(afterLetters);
    RowAbsolute = pos < text.size() && text[pos] == u'$';
    if (RowAbsolute) ++pos;
    std::int32_t row = 0;
    if (ParseRowDigits(text, pos, row) < 0) return false;
    SetRow(row);
    return true;
}

// Uses the same fields as Equals, and both leave out IsSet. A field added to one must be added to
// the other, or equal addresses could hash differently.
std::int32_t TCellAddress::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(Row, Col, RowAbsolute, ColAbsolute, std::u16string_view(Sheet)));
}

std::u16string TCellAddress::EncodeColumn(std::int32_t col) {
    std::u16string out;
    // Letters count from 1 to 26 with no zero, hence the -1 in both steps. Column 28 gives 27 % 26
    // = 1, "B", then 27 / 26 = 1, "A"; the letters come out last first and are reversed to "AB".
    while (col > 0) {
        out.push_back(static_cast<char16_t>(u'A' + (col - 1) % 26));
        col = (col - 1) / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::int32_t TCellAddress::ParseColumnLetters(std::u16string_view text, std::int32_t start, bool skipDollar,
                                              std::int32_t& col) {
    col = 0;
    if (start < 0) return -1;
    std::size_t i = static_cast<std::size_t>(start);
    bool any = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (skipDollar && c == u'$') continue;
        if (!IsAsciiLetter(c)) break;
        // Ends a long run of letters early and so bounds how far col can grow; the exact limit is
        // checked after the loop.
        if (static_cast<std::int32_t>(i) - start > MaxColLetters()) return -1;
        // 'A' is 65, so the letters count from 1. "XFD" goes 24, then 24 * 26 + 6 = 630, then 630
        // * 26 + 4 = 16384.
        col = col * 26 + (AsciiUpper(c) - 64);
        any = true;
    }
    // On failure col may hold a partial value, so callers must look at the returned index first.
    if (!any || col < 1 || col > MaxColCount()) return -1;
    return static_cast<std::int32_t>(i);
}

bool TCellAddress::SplitSheetAndCell(std::u16string_view text, std::u16string& sheet, std::u16string& cell) {
    const std::u16string upper = ToUpperInv(text);
    std::size_t bang = std::u16string::npos;
    // A quoted sheet name may hold "!" itself.
    std::size_t from = 0;
    // The search for "!" starts after the closing quote. If the quote is never closed, the first
    // "!" in the text is taken.
    if (!upper.empty() && upper[0] == u'\'') {
        const std::size_t close = ClosingQuote(upper);
        if (close != std::u16string::npos) from = close + 1;
    }
    bang = upper.find(u'!', from);
    if (bang == std::u16string::npos) {
        sheet.clear();
        cell = upper;
        return false;
    }
    const std::u16string_view part = std::u16string_view(upper).substr(0, bang);
    cell = upper.substr(bang + 1);
    sheet.clear();
    if (part.size() <= 2 || part[0] != u'\'') {
        sheet = part;
        return true;
    }
    // From the second character to the one before the last; a single quote ends the name.
    const std::size_t end = part.size() - 1;
    // In "'IT''S'" the pair of quotes adds one quote and the name becomes "IT'S".
    for (std::size_t i = 1; i < end; ++i) {
        if (part[i] == u'\'') {
            if (i + 1 < end && part[i + 1] == u'\'') {
                sheet += u'\'';
                ++i;
                continue;
            }
            break;
        }
        sheet += part[i];
    }
    return true;
}

void TCellAddress::SplitFileAndSheet(std::u16string_view text, std::u16string& file, std::u16string& sheet) {
    std::u16string plain;
    // Quotes are removed before the brackets are looked for, as they enclose path, file and sheet
    // together. Text after the closing quote is kept.
    if (!text.empty() && text[0] == u'\'') {
        std::size_t i = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == u'\'') {
                if (i + 1 < text.size() && text[i + 1] == u'\'') {
                    plain += u'\'';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            plain += text[i];
        }
        // An unclosed quote leaves i at the end of the text, where substr gives an empty piece; a
        // start beyond the end would throw.
        plain += text.substr(std::min(i, text.size()));
    } else {
        plain = text;
    }
    file.clear();
    const std::size_t close = plain.rfind(u']');
    // The last "]" separates the two, and text is needed on both sides: "[Book1.xlsx]" alone is
    // taken as a sheet name. The path goes when everything up to the first "[" is erased.
    if (close != std::u16string::npos && close > 0 && close + 1 < plain.size()) {
        file = plain.substr(0, close);
        const std::size_t open = file.find(u'[');
        if (open != std::u16string::npos) file.erase(0, open + 1);
        sheet = plain.substr(close + 1);
    } else {
        sheet = plain;
    }
}

namespace {

// "R2x" or "C[1]x" start with a reference; "Rates" or "CCSInfo", whose R or C
// has no number after it, do not (a bare R or C stands alone or not at all).
bool StartsWithR1C1Number(std::u16string_view text) {
    std::size_t i = 0;
    // The order R, then C follows the reader, so "RC2" passes the bare R and is recognised by the
    // number after C.
    for (const char16_t letter : {u'R', u'C'}) {
        if (i < text.size() && (text[i] == letter || text[i] == letter + (u'a' - u'A'))) {
            ++i;
            if (i < text.size() && (IsAsciiDigit(text[i]) || text[i] == u'[')) return true;
        }
    }
    return false;
}

} // namespace

bool TCellAddress::LooksLikeReference(std::u16string_view text) {
    TCellAddress a;
    if (a.TryParse(text)) return true;
    bool noCol = false, noRow = false, restEmpty = false;
    // Limits are off here so that "R1C20000", whose column is beyond the sheet, still counts as a
    // reference. Rest text is allowed too, for names such as "R2x".
    if (ParseCellText(a, text, R1C1Mode, -1, -1, true, false, noCol, noRow, restEmpty) &&
        (restEmpty || StartsWithR1C1Number(text))) {
        if (restEmpty && a.Row == -1 && a.Col == -1) return true;
        // The row decides when there is one, otherwise the column; both are measured against the
        // row limit. "R0C5" gives 0 and is not taken for a reference here.
        const std::int32_t v = noRow ? a.Col : a.Row;
        if (v >= 1 && v <= MaxRowCount()) return true;
    }
    if (text == u"R" || text == u"r" || text == u"C" || text == u"c") return true;
    return StringEquals(text, u"true", 1) || StringEquals(text, u"false", 1);
}

std::u16string TCellAddress::QuoteSheetName(std::u16string_view name) {
    bool quote = false;
    bool open = false;       // inside "[file]"
    bool afterClose = false; // the character after the closing "]"
    for (std::size_t i = 0; i < name.size() && !quote; ++i) {
        const char16_t c = name[i];
        // The character after "]" begins the sheet name and follows the same rule as the first
        // character of a plain name, so a digit there forces quotes.
        if (afterClose) {
            afterClose = false;
            if (!(IsAsciiLetter(c) || c == u'_' || c == u'\\')) quote = true;
            continue;
        }
        if (i == 0) {
            if (c == u'[')
                open = true;
            else if (!(IsAsciiLetter(c) || c == u'_' || c == u'\\'))
                quote = true;
            continue;
        }
        if (open && c == u']') {
            open = false;
            afterClose = true;
            continue;
        }
        // Applies inside the brackets as well: "[Book1.xlsx]Data" stays bare, while a blank in the
        // file name forces quotes.
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || c == u'\\' || c == u'?' || c == u'.')) quote = true;
    }
    // Names made of harmless characters can still read as a cell, such as "A1", so the reference
    // test has the last word. An unclosed "[" also forces quotes.
    if (open || quote || LooksLikeReference(name)) {
        std::u16string out = u"'";
        for (char16_t c : name) {
            if (c == u'\'') out += u'\'';
            out += c;
        }
        out += u'\'';
        return out;
    }
    return std::u16string(name);
}

// The parts are views into text and last no longer than it does. Without a sheet the result is
// true even for empty text, which TryParseRangeCells then rejects; with a sheet, an empty cell
// part fails here.
bool TCellAddress::SplitRangeText(std::u16string_view text, bool& hasSheet, std::u16string_view& sheetPart,
                                  std::u16string_view& cellPart) {
    hasSheet = false;
    sheetPart = {};
    cellPart = text;
    std::size_t bang;
    if (!text.empty() && text[0] == u'\'') {
        // A quoted sheet part ends at its closing quote, and "!" must follow it.
        const std::size_t close = ClosingQuote(text);
        if (close == std::u16string_view::npos || close + 1 >= text.size() || text[close + 1] != u'!') return false;
        bang = close + 1;
    } else {
        // Unquoted text is cut at the last "!", unlike in SplitSheetAndCell, which takes the
        // first.
        bang = text.rfind(u'!');
        if (bang == std::u16string_view::npos) return true;
    }
    hasSheet = true;
    sheetPart = text.substr(0, bang);
    cellPart = text.substr(bang + 1);
    return !cellPart.empty();
}

namespace {

bool IsColumnText(std::u16string_view part, std::int32_t& col) {
    const std::int32_t start = !part.empty() && part[0] == u'$' ? 1 : 0;
    // The column must fill the whole part, so the index returned has to equal its length; -1 for
    // bad text never does.
    return TCellAddress::ParseColumnLetters(part, start, false, col) == static_cast<std::int32_t>(part.size());
}

bool IsRowText(std::u16string_view part, std::int32_t& row) {
    return !part.empty() && ParseRowDigits(part, 0, row) == static_cast<std::int32_t>(part.size());
}

} // namespace

bool TCellAddress::TryParseRangeCells(std::u16string_view text, std::int32_t mode, std::int32_t baseRow,
                                      std::int32_t baseCol, TXlsCellRange& range) {
    std::u16string_view parts[2];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(u':', start);
        // Two parts are the most a range can have, so "A1:B2:C3" fails on its third piece instead
        // of writing past the array.
        if (count == 2) return false;
        parts[count++] = text.substr(start, colon == std::u16string_view::npos ? colon : colon - start);
        if (colon == std::u16string_view::npos) break;
        start = colon + 1;
    }
    // Whole columns and rows are tried first because a part like "B" or "5" is no A1 cell. The
    // corners may come in either order: "D:B" gives columns 2 to 4 over all rows.
    if (mode == A1Mode && count == 2) {
        const std::u16string a = ToUpperInv(parts[0]), b = ToUpperInv(parts[1]);
        std::int32_t x = 0, y = 0;
        if (IsColumnText(a, x) && IsColumnText(b, y)) {
            range = TXlsCellRange::Create(1, std::min(x, y), MaxRowCount(), std::max(x, y));
            return true;
        }
        if (IsRowText(a, x) && IsRowText(b, y)) {
            range = TXlsCellRange::Create(std::min(x, y), 1, std::max(x, y), MaxColCount());
            return true;
        }
    }
    TCellAddress cells[2];
    bool allNoCol = true, allNoRow = true;
    for (std::size_t i = 0; i < count; ++i) {
        bool noCol = false, noRow = false, restEmpty = false;
        if (!cells[i].TryParseFull(parts[i], mode, baseRow, baseCol, false, noCol, noRow, restEmpty)) return false;
        // A sheet name belongs before the whole range, so "A1:Sheet2!B2" fails.
        if (!cells[i].Sheet.empty()) return false;
        allNoCol = allNoCol && noCol;
        allNoRow = allNoRow && noRow;
    }
    const TCellAddress& first = cells[0];
    // With a single part this is the first cell again, giving a range of one cell, or of a whole
    // row for "R5" in R1C1 mode.
    const TCellAddress& last = cells[count - 1];
    std::int32_t top = std::min(first.Row, last.Row), bottom = std::max(first.Row, last.Row);
    std::int32_t left = std::min(first.Col, last.Col), right = std::max(first.Col, last.Col);
    // Both corners must lack the column for the range to span all columns. In "R1:R2C3" just one
    // does, its -1 stays as the left edge, and the check below rejects the text.
    if (mode == R1C1Mode && allNoCol) {
        left = 1;
        right = MaxColCount();
    }
    if (mode == R1C1Mode && allNoRow) {
        top = 1;
        bottom = MaxRowCount();
    }
    // "R1:C1" names neither a block of rows nor of columns.
    if (top < 1 || left < 1) return false;
    range = TXlsCellRange::Create(top, left, bottom, right);
    return true;
}

bool TCellAddress::TryParseRange(std::u16string_view text, std::int32_t defaultSheet, std::int32_t mode,
                                 std::int32_t baseRow, std::int32_t baseCol, TXls3DRange& range) {
    bool hasSheet = false;
    std::u16string_view sheetPart, cellPart;
    if (!SplitRangeText(text, hasSheet, sheetPart, cellPart) || hasSheet) return false;
    TXlsCellRange cells;
    if (!TryParseRangeCells(cellPart, mode, baseRow, baseCol, cells)) return false;
    // Mind the order: TXls3DRange::Create is given left before top, while TXlsCellRange::Create
    // above is given top before left.
    range = TXls3DRange::Create(defaultSheet, defaultSheet, cells.Left, cells.Top, cells.Right, cells.Bottom);
    return true;
}

TXls3DRange TCellAddress::ParseRange(std::u16string_view text, std::int32_t defaultSheet, std::int32_t mode,
                                     std::int32_t baseRow, std::int32_t baseCol) {
    TXls3DRange range;
    if (!TryParseRange(text, defaultSheet, mode, baseRow, baseCol, range)) RaiseInvalidCell(text);
    return range;
}

void TCellAddress::RaiseInvalidCell(std::u16string_view text) {
    Raise(TEngineError::InvalidCell, {text});
}

// The two minimums are taken separately, so the corner may lie in none of the ranges: Top 4, Left
// 2 with Top 1, Left 7 gives row 1, column 2. No ranges give 0, 0, or 1, 1 when oneBased is set.
TCellAddress TCellAddress::TopLeftOfRanges(const std::vector<TXlsCellRange>& ranges, bool oneBased) {
    std::int32_t row = 0, col = 0;
    if (!ranges.empty()) {
        row = ranges.front().Top;
        col = ranges.front().Left;
        for (const auto& r : ranges) {
            row = std::min(row, r.Top);
            col = std::min(col, r.Left);
        }
    }
    if (oneBased) {
        ++row;
        ++col;
    }
    return Create(row, col);
}

// ---- R1C1 text ----

std::u16string R1C1PartText(std::int32_t value, std::int32_t base, bool absolute) {
    if (absolute) return IntToStrInv(value);
    // Undoes the reader's base + 1 + offset: row 3 seen from base row 4 gives 3 - 4 - 1 = -2,
    // written "[-2]". The subtraction is done in 64 bits so that it cannot overflow.
    const std::int64_t offset = static_cast<std::int64_t>(value) - base - 1;
    if (offset == 0) return {};
    return u"[" + IntToStrInv(offset) + u"]";
}

std::u16string R1C1CellText(std::int32_t row, std::int32_t col, std::int32_t baseRow, std::int32_t baseCol,
                            bool rowAbsolute, bool colAbsolute) {
    // The letters are written even when their parts are empty, so a relative reference to the base
    // cell itself is "RC".
    return u"R" + R1C1PartText(row, baseRow, rowAbsolute) + u"C" + R1C1PartText(col, baseCol, colAbsolute);
}

} // namespace sorvelin::engine
