// Text functions.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/formats/NumberFormat.h"
#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/Wildcard.h"

namespace sorvelin::engine {
using namespace evalfn;

namespace {

// Turns argument values of worksheet text functions into results, through callbacks that share the
// signature spelled out by this macro. Arguments are usually read through TArgs: a reader that
// fails stores the error code, later reads are refused, and Fail() hands that first error back as
// the result. Positions and counts come in as doubles, 1-based where they are positions, and are
// checked and clamped before they index a string. Built texts go through Text(), which has the
// evaluator keep the characters because a TEvalValue holds only a view of them.
// RegisterTextFunctions at the end binds the callbacks to function numbers, and nothing else here
// is visible outside.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// Counted in UTF-16 code units, as size() counts them. A text of exactly this length still passes;
// one unit more is #VALUE!.
constexpr std::size_t MaxTextLength = 32767;

// Used where the result can be longer than the inputs (substituting, replacing, joining).
// Functions that only shorten or recase their text call Text() directly and skip the limit.
TEvalValue TextResult(TFormulaEvaluator& ev, std::u16string s) {
    if (s.size() > MaxTextLength) return Err(TEvalError::Value);
    return Text(ev, std::move(s));
}

FN(Len) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    // Counts UTF-16 code units, so a character outside the basic plane, stored as a surrogate
    // pair, counts as 2.
    return Num(static_cast<double>(s.size()));
}
FN(Left) {
    TArgs g{ev, a, n};
    std::u16string s;
    double k = 1;
    if (!g.Text(0, s) || !g.Number(1, k, 1)) return g.Fail();
    // The sign is tested before the fraction is dropped, so -0.5 is already #VALUE! and not a
    // count of 0.
    if (k < 0) return Err(TEvalError::Value);
    // The minimum is taken as doubles, before the cast, because converting a double beyond the
    // range of size_t is undefined. A count of 1e300 on "abc" becomes 3, and 2.9 is cut to 2.
    return Text(ev, s.substr(0, static_cast<std::size_t>(std::min<double>(k, static_cast<double>(s.size())))));
}
FN(Right) {
    TArgs g{ev, a, n};
    std::u16string s;
    double k = 1;
    if (!g.Text(0, s) || !g.Number(1, k, 1)) return g.Fail();
    if (k < 0) return Err(TEvalError::Value);
    // Clamping to the text length also keeps the subtraction in the next line from wrapping below
    // zero. For "abcd" and 3 the copy starts at 4 - 3 = 1 and gives "bcd".
    const std::size_t len = static_cast<std::size_t>(std::min<double>(k, static_cast<double>(s.size())));
    return Text(ev, s.substr(s.size() - len));
}
FN(Mid) {
    TArgs g{ev, a, n};
    std::u16string s;
    double start = 0, k = 0;
    if (!g.Text(0, s) || !g.Number(1, start) || !g.Number(2, k)) return g.Fail();
    if (start < 1 || k < 0) return Err(TEvalError::Value);
    // A start past the end is pulled back to s.size(), where substr gives an empty text; a larger
    // position would make it throw. For "abc" with start 5, min(4, 3) = 3 and the result is "".
    const std::size_t from = static_cast<std::size_t>(std::min<double>(start - 1, static_cast<double>(s.size())));
    return Text(ev, s.substr(from, static_cast<std::size_t>(std::min<double>(k, static_cast<double>(s.size())))));
}
FN(Lower) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    return Text(ev, ToLowerInv(s));
}
FN(Upper) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    return Text(ev, ToUpperInv(s));
}
FN(Proper) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    // Carries over whether the character before was a letter. It starts false so that the first
    // letter is raised, and anything IsLetterChar rejects makes the next letter upper case again:
    // "ab cd" becomes "Ab Cd".
    bool prevLetter = false;
    for (char16_t& c : s) {
        c = prevLetter ? LowerChar(c) : UpperChar(c);
        prevLetter = IsLetterChar(c);
    }
    return Text(ev, std::move(s));
}
FN(Trim) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    std::u16string out;
    for (char16_t c : s) {
        // Drops leading spaces, while out is still empty, and each space that follows a kept one.
        // Only u' ' is treated this way; tabs and no-break spaces stay. "  a  b " leaves the loop
        // as "a b ".
        if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
        out += c;
    }
    // The loop never keeps two spaces in a row, so at most one can be left at the end and a single
    // pop is enough.
    if (!out.empty() && out.back() == u' ') out.pop_back();
    return Text(ev, std::move(out));
}
FN(Clean) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    // Removes the control characters 0 to 31, tab and line feed among them. Code 127 and
    // everything above it stay.
    std::erase_if(s, [](char16_t c) { return c < 32; });
    return Text(ev, std::move(s));
}
FN(Exact) {
    TArgs g{ev, a, n};
    std::u16string x, y;
    if (!g.Text(0, x) || !g.Text(1, y)) return g.Fail();
    // Compares code unit by code unit, so case counts: "A" and "a" differ.
    return Bool(x == y);
}
FN(Rept) {
    TArgs g{ev, a, n};
    std::u16string s;
    double k = 0;
    if (!g.Text(0, s) || !g.Number(1, k)) return g.Fail();
    if (k < 0) return Err(TEvalError::Value);
    k = std::trunc(k);
    // With an empty text the length check below would pass for any count, since 0 * k is 0, and
    // the loop would then run k times to append nothing. The literal has static storage, so it
    // needs no Keep.
    if (s.empty()) return TEvalValue::Text(u"");
    // Checked before anything is built, and in double, so a huge count can't overflow the product.
    // "ab" repeated 16384 times would be 32768 units and is refused; 16383 times passes.
    if (static_cast<double>(s.size()) * k > MaxTextLength) return Err(TEvalError::Value);
    std::u16string out;
    for (double i = 0; i < k; ++i)
        out += s;
    return Text(ev, std::move(out));
}
// Shared body of Find and Search. Find looks for the exact text; Search goes through the wildcard
// matcher. Both return a 1-based position counted from the beginning of the text, not from start:
// "a" in "banana" from 3 searches from index 2, hits index 3 and returns 4.
TEvalValue FindFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool search) {
    TArgs g{ev, a, n};
    std::u16string what, within;
    double start = 1;
    if (!g.Text(0, what) || !g.Text(1, within) || !g.Number(2, start, 1)) return g.Fail();
    start = std::trunc(start);
    // One past the end is allowed, so an empty text can be found there: "" in "abc" from 4 gives
    // 4. The bound also keeps from within 0 to within.size().
    if (start < 1 || start > static_cast<double>(within.size()) + 1) return Err(TEvalError::Value);
    const std::size_t from = static_cast<std::size_t>(start) - 1;
    if (!search) {
        const std::size_t p = within.find(what, from);
        return p == std::u16string::npos ? Err(TEvalError::Value) : Num(static_cast<double>(p) + 1);
    }
    // An empty pattern matches where the search starts, the same answer the exact branch gets from
    // find().
    if (what.empty()) return Num(start);
    const std::int32_t p = WildcardIndexOf(what, within, static_cast<std::int32_t>(from), 3);
    return p < 0 ? Err(TEvalError::Value) : Num(static_cast<double>(p) + 1);
}
FN(Find) {
    return FindFn(ev, a, n, false);
}
FN(Search) {
    return FindFn(ev, a, n, true);
}
FN(Substitute) {
    TArgs g{ev, a, n};
    std::u16string s, from, to;
    double which = 0;
    if (!g.Text(0, s) || !g.Text(1, from) || !g.Text(2, to) || !g.Number(3, which, 0)) return g.Fail();
    // Must come before the loop: find() with an empty text matches at pos without advancing it, so
    // the loop would never end. It also comes before the check of the fourth argument, which is
    // then not range-checked.
    if (from.empty()) return Text(ev, std::move(s));
    // Without a fourth argument each occurrence is replaced, and the default 0 in which is not
    // used. When it is given, it is the 1-based number of the one occurrence to replace.
    if (!g.Missing(3)) {
        which = std::trunc(which);
        if (which < 1) return Err(TEvalError::Value);
    }
    std::u16string out;
    std::size_t pos = 0;
    double count = 0;
    for (;;) {
        const std::size_t p = s.find(from, pos);
        if (p == std::u16string::npos) break;
        ++count;
        out.append(s, pos, p - pos);
        // An occurrence that isn't the chosen one is copied back unchanged. "a-b-c" with "-", "+"
        // and 2 gives "a-b+c".
        out += (g.Missing(3) || count == which) ? to : from;
        // Continues behind the match in the source text, so matches don't overlap and inserted
        // text is not searched again: "aaa" with "aa" to "b" gives "ba".
        pos = p + from.size();
    }
    // Copies the rest behind the last match, or the whole text when nothing matched.
    out.append(s, pos, std::u16string::npos);
    return TextResult(ev, std::move(out));
}
FN(Replace) {
    TArgs g{ev, a, n};
    std::u16string s, with;
    double start = 0, k = 0;
    if (!g.Text(0, s) || !g.Number(1, start) || !g.Number(2, k) || !g.Text(3, with)) return g.Fail();
    if (start < 1 || k < 0) return Err(TEvalError::Value);
    const std::size_t from = static_cast<std::size_t>(std::min<double>(start - 1, static_cast<double>(s.size())));
    // Limited to what is left behind from. "abcdef" with start 3, count 2 and "X" has from = 2 and
    // len = 2 and gives "abXef"; a start past the end appends the new text.
    const std::size_t len = static_cast<std::size_t>(std::min<double>(k, static_cast<double>(s.size() - from)));
    s.replace(from, len, with);
    return TextResult(ev, std::move(s));
}
FN(Concatenate) {
    std::u16string out;
    for (std::int32_t i = 0; i < n; ++i) {
        TArgs g{ev, a, n};
        std::u16string s;
        // Reads each argument as one scalar and stops at the first error. Concat, by contrast,
        // walks through all the cells of a range.
        if (!g.Text(i, s)) return g.Fail();
        out += s;
    }
    return TextResult(ev, std::move(out));
}
FN(Concat) {
    std::u16string out;
    // Must start as None (0xFF), since 0 is the code of #NULL!. The visitor sets it through
    // EvalToText and returns false, which ends the walk of this argument; the loop condition then
    // ends the outer one.
    std::uint8_t err = TEvalError::None;
    for (std::int32_t i = 0; i < n && err == TEvalError::None; ++i)
        ForEachValue(ev, a[i], [&](const TEvalValue& v, bool) {
            std::u16string s;
            if (!EvalToText(v, s, err)) return false;
            out += s;
            return true;
        });
    if (err != TEvalError::None) return Err(err);
    return TextResult(ev, std::move(out));
}
FN(TextJoin) {
    TArgs g{ev, a, n};
    std::u16string delim;
    bool skipEmpty = true;
    if (!g.Text(0, delim) || !g.Bool(1, skipEmpty, true)) return g.Fail();
    std::u16string out;
    // A separate flag, because out may still be empty after a text was joined. With skipEmpty
    // false, "" and "a" joined by "," must give ",a".
    bool first = true;
    std::uint8_t err = TEvalError::None;
    for (std::int32_t i = 2; i < n && err == TEvalError::None; ++i)
        ForEachValue(ev, a[i], [&](const TEvalValue& v, bool) {
            std::u16string s;
            if (!EvalToText(v, s, err)) return false;
            // Returns true to go on with the next value. As first is left alone, a skipped text
            // gets no delimiter either.
            if (skipEmpty && s.empty()) return true;
            if (!first) out += delim;
            out += s;
            first = false;
            return true;
        });
    if (err != TEvalError::None) return Err(err);
    return TextResult(ev, std::move(out));
}
// Codes 128-255 of the Mac character set, which Excel for the Mac uses where Windows uses
// Windows-1252.
constexpr char16_t MacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// CHAR and CODE work in the character set of the machine that calculates: Windows-1252, or
// the Mac's for a workbook Excel for the Mac saved last (its stored results are the Mac's).
FN(Char) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    x = std::trunc(x);
    if (x < 1 || x > 255) return Err(TEvalError::Value);
    const int c = static_cast<int>(x);
    // Below 128 both character sets agree, so the table holds only the upper half and is indexed
    // from code 128.
    if (c >= 128 && ev.Context().MacCalculation()) return Text(ev, std::u16string(1, MacRomanHigh[c - 128]));
    return Text(ev, AnsiToUtf16(std::string(1, static_cast<char>(c))));
}
FN(Code) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    if (s.empty()) return Err(TEvalError::Value);
    // A character the set lacks is the question mark it is converted to.
    constexpr int Unknown = '?';
    // ASCII has the same codes in both character sets and needs no conversion.
    if (s[0] < 128) return Num(s[0]);
    if (ev.Context().MacCalculation()) {
        const char16_t* found = std::find(std::begin(MacRomanHigh), std::end(MacRomanHigh), s[0]);
        // The reverse of Char: the index in the table plus 128 is the code.
        return Num(found == std::end(MacRomanHigh) ? Unknown : 128 + static_cast<int>(found - MacRomanHigh));
    }
    // The cast to unsigned char keeps codes from 128 up positive where char is signed.
    return Num(static_cast<unsigned char>(Utf16ToAnsi(s.substr(0, 1), static_cast<char>(Unknown))[0]));
}
FN(UniChar) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    x = std::trunc(x);
    // 0x10FFFF is the last Unicode code point.
    if (x < 1 || x > 0x10FFFF) return Err(TEvalError::Value);
    return Text(ev, CodePointToText(static_cast<char32_t>(x)));
}
FN(Unicode) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    if (s.empty()) return Err(TEvalError::Value);
    // Reads a whole code point, so a leading surrogate pair gives one number above 0xFFFF.
    return Num(static_cast<double>(CodePointAt(s, 0)));
}
FN(Value) {
    // Reads a[0] directly, so the caller must pass at least one argument. Errors and numbers pass
    // through, an empty cell is 0, text is parsed, and other kinds, booleans included, are
    // #VALUE!.
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError()) return v;
    if (v.Kind == TEvalKind::Number) return v;
    if (v.Kind == TEvalKind::Empty) return Num(0);
    if (v.Kind != TEvalKind::Text) return Err(TEvalError::Value);
    double x = 0;
    if (!EvalTextToNumber(v.Str, x)) return Err(TEvalError::Value);
    return Num(x);
}
// TEXT's format is typed in the user's language, where the decimal and thousands separators are the
// culture's ("00,00" is two decimals in German), while the renderer reads the file's notation. Date and
// time formats keep their text: a point there is the date's own separator.
std::u16string TextFormatOfCulture(std::u16string_view format) {
    const TFormatSettings& culture = TDevuRerFormatSettings::Current().Settings();
    const char16_t decimal = culture.DecimalSeparator;
    // A space stays the literal it usually is in a format, whatever the culture groups with.
    const char16_t thousands = culture.ThousandSeparator == u' ' || culture.ThousandSeparator == u'\u00A0'
                                   ? char16_t(0)
                                   : culture.ThousandSeparator;
    // The culture already writes separators as the file does, or sets none, so there is nothing to
    // translate.
    if ((decimal == u'.' || decimal == 0) && (thousands == u',' || thousands == 0)) return std::u16string(format);
    std::u16string out;
    out.reserve(format.size());
    // At most one of the two is set: a bracket inside quotes or a quote inside brackets is copied
    // like other content. With "," as decimal and "." as thousands separator, "#.##0,00" becomes
    // "#,##0.00", while separators inside quotes or brackets stay.
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (quoted || bracket) {
            quoted = quoted && c != u'"';
            bracket = bracket && c != u']';
            out += c;
        } else if (c == u'"' || c == u'[') {
            (c == u'"' ? quoted : bracket) = true;
            out += c;
        } else if ((c == u'\\' || c == u'_' || c == u'*') && i + 1 < format.size()) {
            // These three take the next character as their operand. Copying both together keeps
            // that character from being translated as a separator or mistaken for a date letter.
            out += c;
            out += format[++i];
        } else if (std::u16string_view(u"dmyhsDMYHS").find(c) != std::u16string_view::npos) {
            // A date or time letter outside quotes, brackets and escapes drops what was translated
            // so far and returns the format as typed.
            return std::u16string(format);
        } else if (c == decimal) {
            out += u'.';
        } else if (c == thousands) {
            out += u',';
        } else if (c == u'.' || c == u',') {
            // The file notation's separators that are not the culture's are plain characters there.
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}
FN(TextFn) {
    TArgs g{ev, a, n};
    // An error in the value is returned before the format is read, so it wins over an error in the
    // format.
    const TEvalValue v = g.Scalar(0);
    if (v.IsError()) return v;
    std::u16string format;
    if (!g.Text(1, format)) return g.Fail();
    // No format at all shows nothing.
    if (format.empty()) return Text(ev, std::u16string());
    TCellValue cell;
    double x = 0;
    if (v.Kind == TEvalKind::Text) {
        // A text that reads as a number is formatted as that number: "12" with "0.0" gives "12.0".
        // Other text stays text.
        if (EvalTextToNumber(v.Str, x))
            cell = TCellValue(x);
        else
            cell = TCellValue(std::u16string(v.Str));
    } else if (v.Kind == TEvalKind::Bool) {
        // A truth value is formatted as its text: a text section shows "TRUE" or "FALSE" at "@".
        cell = TCellValue(std::u16string(v.Num != 0 ? u"TRUE" : u"FALSE"));
    } else {
        cell = TCellValue(v.Kind == TEvalKind::Number ? v.Num : 0.0);
    }
    return Text(ev,
                TDvrNumberFormat::FormatValueAsText(cell, TextFormatOfCulture(format), ev.Context().FormatWorkbook()));
}
// FIXED and DOLLAR: the number rounded to the decimals with or without thousands separators.
std::u16string FixedText(double x, double decimals, bool commas) {
    std::u16string format = commas ? u"#,##0" : u"0";
    // ClampInt drops the fraction and makes any double a valid int. The floor of -308 keeps 10^-d
    // finite below; 10^309 would be infinity and the rounding would yield NaN.
    const int d = std::max(-308, ClampInt(decimals));
    if (d > 0) format += u"." + std::u16string(static_cast<std::size_t>(std::min(d, 127)), u'0');
    // A format can't round left of the decimal point, so the number itself is rounded first:
    // 1234.567 with -2 has p = 100, round(12.34567) = 12, and 1200 is shown as "1,200". Positive
    // decimals are left to the format.
    if (d < 0) {
        const double p = std::pow(10.0, -d);
        x = std::round(x / p) * p;
    }
    return TDvrNumberFormat::FormatValueAsText(TCellValue(x), format, nullptr);
}
FN(Fixed) {
    TArgs g{ev, a, n};
    double x = 0, d = 2;
    bool noCommas = false;
    if (!g.Number(0, x) || !g.Number(1, d, 2) || !g.Bool(2, noCommas, false)) return g.Fail();
    // More than 127 decimals is an error here; the cap in FixedText alone would shorten the result
    // silently.
    if (d > 127) return Err(TEvalError::Value);
    return Text(ev, FixedText(x, d, !noCommas));
}
FN(Dollar) {
    TArgs g{ev, a, n};
    double x = 0, d = 2;
    if (!g.Number(0, x) || !g.Number(1, d, 2)) return g.Fail();
    if (d > 127) return Err(TEvalError::Value);
    // Formats the absolute value, because a negative amount is shown by parentheses: -1234.5 gives
    // "($1,234.50)".
    std::u16string body = FixedText(std::fabs(x), d, true);
    return Text(ev, x < 0 ? u"($" + body + u")" : u"$" + body);
}
FN(Roman) {
    TArgs g{ev, a, n};
    double x = 0, form = 0;
    if (!g.Number(0, x)) return g.Fail();
    // TRUE is the classic form and FALSE the simplest one.
    const TEvalValue formArg = g.Scalar(1);
    if (formArg.Kind == TEvalKind::Bool)
        form = formArg.Num != 0 ? 0 : 4;
    else if (!g.Number(1, form, 0))
        return g.Fail();
    x = std::trunc(x);
    form = std::trunc(form);
    // 0 passes and gives an empty text, as no part fits. 3999 is the largest number written with
    // at most three M.
    if (x < 0 || x > 3999 || form < 0 || form > 4) return Err(TEvalError::Value);
    // Each form allows subtracting a further step down (form 1: "LD" for 450, form 4: "ID" for 499);
    // the number is then written greedily from the largest part.
    struct TRomanPart {
        int Value;
        const char16_t* Text;
        int Form;
    };
    // Must stay in descending order of Value, since the loop below never goes back to a larger
    // part. For 499, form 0 takes 400, 90 and 9 and gives "CDXCIX", form 1 takes 450, 45 and 4 and
    // gives "LDVLIV", and form 4 takes "ID" at once.
    static const TRomanPart parts[] = {
        {1000, u"M", 0}, {999, u"IM", 4}, {995, u"VM", 3}, {990, u"XM", 2}, {950, u"LM", 1},
        {900, u"CM", 0}, {500, u"D", 0},  {499, u"ID", 4}, {495, u"VD", 3}, {490, u"XD", 2},
        {450, u"LD", 1}, {400, u"CD", 0}, {100, u"C", 0},  {99, u"IC", 2},  {95, u"VC", 1},
        {90, u"XC", 0},  {50, u"L", 0},   {49, u"IL", 2},  {45, u"VL", 1},  {40, u"XL", 0},
        {10, u"X", 0},   {9, u"IX", 0},   {5, u"V", 0},    {4, u"IV", 0},   {1, u"I", 0}};
    int v = static_cast<int>(x);
    std::u16string out;
    for (const TRomanPart& part : parts)
        if (part.Form <= form)
            while (v >= part.Value) {
                out += part.Text;
                v -= part.Value;
            }
    return Text(ev, std::move(out));
}
FN(Arabic) {
    TArgs g{ev, a, n};
    std::u16string s;
    if (!g.Text(0, s)) return g.Fail();
    // A view into s, so s must outlive it and stay unchanged.
    std::u16string_view t = TrimText(s);
    bool negative = false;
    if (!t.empty() && t[0] == u'-') {
        negative = true;
        t.remove_prefix(1);
    }
    auto value = [](char16_t c) {
        switch (UpperChar(c)) {
        case u'I':
            return 1;
        case u'V':
            return 5;
        case u'X':
            return 10;
        case u'L':
            return 50;
        case u'C':
            return 100;
        case u'D':
            return 500;
        case u'M':
            return 1000;
        default:
            // 0 marks a character that is no Roman digit; the loop turns it into #VALUE!.
            return 0;
        }
    };
    double total = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const int v = value(t[i]);
        if (!v) return Err(TEvalError::Value);
        const int next = i + 1 < t.size() ? value(t[i + 1]) : 0;
        // A digit smaller than its right neighbour is subtracted: "MCMIV" is 1000 - 100 + 1000 - 1
        // + 5 = 1904. Only the neighbour is compared and the order of digits is not checked, so
        // the shorter forms Roman writes read back too, such as "IM" as 999. An empty text gives
        // 0.
        total += v < next ? -v : v;
    }
    return Num(negative ? -total : total);
}

} // namespace

// Several numbers share one callback, such as 32 and 211 for Len, so a change to that function
// shows under both. Concat and TextJoin, registered with false, are the two that walk their
// arguments with ForEachValue; the others read scalars.
void RegisterTextFunctions() {
    RegisterEvalFunction(32, Len, true);
    RegisterEvalFunction(211, Len, true);
    RegisterEvalFunction(115, Left, true);
    RegisterEvalFunction(208, Left, true);
    RegisterEvalFunction(116, Right, true);
    RegisterEvalFunction(209, Right, true);
    RegisterEvalFunction(31, Mid, true);
    RegisterEvalFunction(210, Mid, true);
    RegisterEvalFunction(112, Lower, true);
    RegisterEvalFunction(113, Upper, true);
    RegisterEvalFunction(114, Proper, true);
    RegisterEvalFunction(118, Trim, true);
    RegisterEvalFunction(162, Clean, true);
    RegisterEvalFunction(117, Exact, true);
    RegisterEvalFunction(30, Rept, true);
    RegisterEvalFunction(124, Find, true);
    RegisterEvalFunction(205, Find, true);
    RegisterEvalFunction(82, Search, true);
    RegisterEvalFunction(206, Search, true);
    RegisterEvalFunction(120, Substitute, true);
    RegisterEvalFunction(119, Replace, true);
    RegisterEvalFunction(207, Replace, true);
    RegisterEvalFunction(336, Concatenate, true);
    RegisterEvalFunction(599, Concat, false);
    RegisterEvalFunction(598, TextJoin, false);
    RegisterEvalFunction(111, Char, true);
    RegisterEvalFunction(121, Code, true);
    RegisterEvalFunction(594, UniChar, true);
    RegisterEvalFunction(595, Unicode, true);
    RegisterEvalFunction(33, Value, true);
    RegisterEvalFunction(48, TextFn, true);
    RegisterEvalFunction(14, Fixed, true);
    RegisterEvalFunction(13, Dollar, true);
    RegisterEvalFunction(204, Dollar, true);
    RegisterEvalFunction(354, Roman, true);
    RegisterEvalFunction(575, Arabic, true);
}

} // namespace sorvelin::engine
