/*
 * Turns cell text into numbers and numbers into text through printf-like formats. ParseCellNumber
 * checks the syntax itself before converting. FormatFloat and FormatInteger each have ParseFormat
 * split the format, produce unsigned digits with to_chars, and leave sign, padding and surrounding
 * text to Emit. Bad input is reported by a false return, not an exception.
 */
#include "grid/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sorvelin::grid {

namespace {
struct TConversion {
    std::u16string Prefix, Suffix;
    bool Left = false, Plus = false, Space = false, Zero = false;
    int Width = 0;
    // -1 means no precision was given; "%.f" gives 0, since ReadNumber accepts an empty run of
    // digits.
    int Precision = -1;
    char Conv = 0;
};

constexpr int kMaxWidth = 100;

// Reads the digits of a width or precision; false when it exceeds the limit.
bool ReadNumber(std::u16string_view f, size_t& i, int& n) {
    n = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        n = n * 10 + (f[i] - u'0');
        // Checked after each digit, so n cannot overflow however long the run is; 100 passes and
        // 101 fails.
        if (n > kMaxWidth) return false;
        ++i;
    }
    return true;
}

// Splits the format into literal text around exactly one conversion.
bool ParseFormat(std::u16string_view f, std::u16string_view allowed, TConversion& c) {
    // For "$%8.2f%%" the prefix is "$", the width 8, the precision 2, the conversion f and the
    // suffix "%". A second conversion, a lone trailing percent sign or a length modifier as in
    // "%ld" makes it fail.
    bool found = false;
    std::u16string* lit = &c.Prefix;
    for (size_t i = 0; i < f.size();) {
        if (f[i] != u'%') {
            lit->push_back(f[i++]);
            continue;
        }
        ++i;
        if (i < f.size() && f[i] == u'%') {
            lit->push_back(u'%');
            ++i;
            continue;
        }
        if (found) return false;
        found = true;
        for (; i < f.size(); ++i) {
            if (f[i] == u'-')
                c.Left = true;
            else if (f[i] == u'+')
                c.Plus = true;
            else if (f[i] == u' ')
                c.Space = true;
            else if (f[i] == u'0')
                c.Zero = true;
            else
                break;
        }
        if (!ReadNumber(f, i, c.Width)) return false;
        if (i < f.size() && f[i] == u'.') {
            ++i;
            if (!ReadNumber(f, i, c.Precision)) return false;
        }
        if (i >= f.size() || allowed.find(f[i]) == std::u16string_view::npos) return false;
        c.Conv = static_cast<char>(f[i++]);
        lit = &c.Suffix;
    }
    return found;
}

// Expects digits without a sign and replaces out. Zeros go between sign and digits, so -5 with
// "%05d" becomes "-0005". Left alignment wins over zero padding, and plus over space.
void Emit(const TConversion& c, bool negative, std::string digits, std::u16string& out) {
    if (c.Conv == 'E' || c.Conv == 'G' || c.Conv == 'X' || c.Conv == 'F')
        for (char& ch : digits)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    std::string sign = negative ? "-" : c.Plus ? "+" : c.Space ? " " : "";
    const size_t len = sign.size() + digits.size();
    const size_t pad = static_cast<size_t>(c.Width) > len ? static_cast<size_t>(c.Width) - len : 0;
    std::string body;
    if (c.Left)
        body = sign + digits + std::string(pad, ' ');
    else if (c.Zero)
        body = sign + std::string(pad, '0') + digits;
    else
        body = std::string(pad, ' ') + sign + digits;
    out = c.Prefix;
    for (char ch : body)
        out.push_back(static_cast<unsigned char>(ch));
    out += c.Suffix;
}

bool IsBlank(char16_t ch) {
    return ch <= u' ';
}
} // namespace

bool ParseCellNumber(std::u16string_view text, double& value, bool& isInteger, int64_t& intValue) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    text = text.substr(b, e - b);
    // The length limit applies after trimming, which also strips control characters.
    if (text.empty() || text.size() > 400) return false;
    std::string a;
    size_t i = 0;
    if (text[i] == u'+' || text[i] == u'-') a.push_back(static_cast<char>(text[i++]));
    size_t digits = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        a.push_back(static_cast<char>(text[i++])), ++digits;
    bool integer = true;
    if (i < text.size() && text[i] == u'.') {
        integer = false;
        a.push_back('.');
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            a.push_back(static_cast<char>(text[i++])), ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." fails.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        integer = false;
        a.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) a.push_back(static_cast<char>(text[i++]));
        size_t expDigits = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            a.push_back(static_cast<char>(text[i++])), ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != text.size()) return false;
    // from_chars rejects a leading plus, so it is skipped; a minus is kept.
    const char* first = a.data() + (a[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, a.data() + a.size(), value);
    if (r.ec != std::errc() || !std::isfinite(value)) return false;
    isInteger = false;
    if (integer) {
        const auto ri = std::from_chars(first, a.data() + a.size(), intValue);
        // Whole numbers beyond int64_t still succeed through value, with isInteger false and
        // intValue left unset. "12.0" and "1e3" are not integers here either.
        isInteger = ri.ec == std::errc();
    }
    return true;
}

bool FormatFloat(std::u16string_view format, double value, std::u16string& out) {
    TConversion c;
    if (!ParseFormat(format, u"fFeEgG", c) || !std::isfinite(value)) return false;
    const int precision = c.Precision < 0 ? 6 : c.Precision;
    std::chars_format fmt = std::chars_format::fixed;
    if (c.Conv == 'e' || c.Conv == 'E') fmt = std::chars_format::scientific;
    if (c.Conv == 'g' || c.Conv == 'G') fmt = std::chars_format::general;
    // The longest fixed result has 309 digits, a point and 100 decimals, 410 characters in all.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), fmt, precision);
    if (r.ec != std::errc()) return false;
    // Negative zero loses its sign, but -0.001 with "%.2f" still gives "-0.00".
    Emit(c, std::signbit(value) && value != 0, std::string(buf, r.ptr), out);
    return true;
}

bool FormatInteger(std::u16string_view format, int64_t value, std::u16string& out) {
    TConversion c;
    if (!ParseFormat(format, u"diuxX", c)) return false;
    char buf[32];
    const bool hex = c.Conv == 'x' || c.Conv == 'X';
    const bool isSigned = c.Conv == 'd' || c.Conv == 'i';
    const bool negative = isSigned && value < 0;
    // Subtracting in unsigned arithmetic gives the lowest int64_t its magnitude without overflow.
    // For u and x a negative value wraps, so -1 with "%x" gives sixteen f digits.
    const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, hex ? 16 : 10);
    std::string digits(buf, r.ptr);
    if (c.Precision >= 0) {
        c.Zero = false; // a precision sets the least number of digits instead
        if (digits.size() < static_cast<size_t>(c.Precision))
            digits.insert(0, static_cast<size_t>(c.Precision) - digits.size(), '0');
        // Zero with precision 0 has no digits, leaving just sign and padding.
        if (c.Precision == 0 && magnitude == 0) digits.clear();
    }
    if (!isSigned) c.Plus = c.Space = false;
    Emit(c, negative, std::move(digits), out);
    return true;
}

} // namespace sorvelin::grid
