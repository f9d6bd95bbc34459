/*
 * Converts formula values between numbers, text and booleans, and compares them by spreadsheet
 * rules. EvalToNumber, EvalToText and EvalToBool switch on the kind of the value and return true
 * with a result or false with an error code, where an error value passes on its own code. Reading
 * a number from text tries a plain number, then money, then a date. Comparison first gives an
 * empty side the kind of the other, then orders different kinds by rank and treats numbers that
 * agree to 15 significant digits as equal.
 */
#include "engine/formulas/eval/EvalCoerce.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Money as the current culture writes it: its currency symbol before or after
// the number, its thousands separators between the digits of the whole part,
// and parentheses or a leading minus for a negative amount ("$1,000",
// "(1,234.50)", "-$5"). At least one of those must be there: plain numbers
// are read before.
bool MoneyTextToNumber(std::u16string_view t, double& value) {
    const TFormatSettings& culture = TDevuRerFormatSettings::Current().Settings();
    bool negative = false, marked = false;
    // Parentheses make the amount negative and are by themselves enough of a mark, so "(5)" gives
    // -5 here.
    if (t.size() >= 2 && t.front() == u'(' && t.back() == u')') {
        negative = marked = true;
        t = TrimText(t.substr(1, t.size() - 2));
    }
    // Takes at most one sign and the blanks after it. A minus fails if the amount is already
    // negative, which rules out "(-5)" and "-$-5"; a plus changes nothing.
    auto sign = [&]() {
        if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
            if (t.front() == u'-') {
                if (negative) return false;
                negative = true;
            }
            t = TrimText(t.substr(1));
        }
        return true;
    };
    if (!sign()) return false;
    const std::u16string_view currency = culture.CurrencyString;
    if (!currency.empty()) {
        if (t.starts_with(currency)) {
            t = TrimText(t.substr(currency.size()));
            marked = true;
            // A second sign may follow a leading currency symbol, so "$-5" is read as well as
            // "-$5".
            if (!sign()) return false;
        } else if (t.ends_with(currency)) {
            t = TrimText(t.substr(0, t.size() - currency.size()));
            marked = true;
        }
    }
    const char16_t group = culture.ThousandSeparator, decimal = culture.DecimalSeparator;
    std::string plain;
    bool inWhole = true, digitBefore = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (IsDigit(c)) {
            plain += static_cast<char>(c);
            digitBefore = true;
        } else if (c == group && group != decimal && inWhole && digitBefore && i + 1 < t.size() && IsDigit(t[i + 1])) {
            // Reached just for a separator with a digit on both sides in the whole part. The
            // length of the groups is not checked: "1,00" reads as 100 where ',' is the separator.
            marked = true;
        } else if (c == decimal && inWhole) {
            // The culture's decimal separator becomes '.', which strtod reads in the C locale; a
            // second one fails because inWhole is now false.
            plain += '.';
            inWhole = false;
        } else {
            return false;
        }
    }
    if (!marked || plain.empty() || plain == ".") return false;
    char* end = nullptr;
    const double x = std::strtod(plain.c_str(), &end);
    // The end pointer shows that strtod used the whole text, and isfinite refuses an amount too
    // large for a double. value is written just after this, so a failure leaves it untouched.
    if (!end || *end || !std::isfinite(x)) return false;
    value = negative ? -x : x;
    return true;
}

// Three or more runs of digits parted by single points, and nothing else.
bool DottedNumbers(std::u16string_view t) {
    int points = 0;
    bool digit = false;
    for (char16_t c : t) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && digit) {
            ++points;
            digit = false;
        } else {
            return false;
        }
    }
    // Two points and a digit at the end mean at least three runs: "1.2.2020" passes, "1.5" has one
    // point and "1.2." ends without a digit.
    return digit && points >= 2;
}

// Characters a date or time text is written with: digits, letters (month names, AM/PM),
// spaces and the separators. "1*2" is no date.
bool DateLikeCharacters(std::u16string_view t) {
    const TFormatSettings& culture = TDevuRerFormatSettings::Current().Settings();
    for (char16_t c : t) {
        if (IsLetterOrDigitChar(c) || c == u' ' || c == u'\t' || c == u'/' || c == u'-' || c == u'.' || c == u',' ||
            c == u':' || c == culture.DateSeparator || c == culture.TimeSeparator)
            continue;
        return false;
    }
    return true;
}

} // namespace

bool EvalTextToNumber(std::u16string_view text, double& value) {
    std::u16string_view t = TrimText(text);
    if (t.empty()) return false;
    // Plain numbers come first, so the money and date readers see just what this has refused.
    if (TryTextToNumber(t, false, value)) return true;
    if (MoneyTextToNumber(t, value)) return true;
    // Numbers parted by points ("1.2.2020") are no date where the culture parts dates otherwise.
    if (DottedNumbers(t) && TDevuRerFormatSettings::Current().Settings().DateSeparator != u'.') return false;
    TDateTime dt = 0;
    if (DateLikeCharacters(t) && TryTextToDateTime(t, dt)) {
        value = dt;
        return true;
    }
    return false;
}

bool EvalToNumber(const TEvalValue& v, double& value, std::uint8_t& err) {
    switch (v.Kind) {
    case TEvalKind::Number:
    case TEvalKind::Bool:
        // A boolean keeps its value in Num as well, so it needs no conversion of its own.
        value = v.Num;
        return true;
    case TEvalKind::Empty:
    case TEvalKind::Missing:
        value = 0;
        return true;
    case TEvalKind::Text:
        if (EvalTextToNumber(v.Str, value)) return true;
        err = TEvalError::Value;
        return false;
    case TEvalKind::Error:
        err = v.Err;
        return false;
    default:
        err = TEvalError::Value;
        return false;
    }
}

std::u16string EvalNumberToText(double x) {
    // Zero must leave early: log10(0) is minus infinity, which has no int value. Negative zero
    // also compares equal and gives "0".
    if (x == 0) return u"0";
    char buf[64];
    const double ax = std::fabs(x);
    // The power of ten of the leading digit: 3 for 1234.5 and -2 for 0.05.
    const int exp10 = static_cast<int>(std::floor(std::log10(ax)));
    if (exp10 >= 15 || exp10 < -9) {
        std::snprintf(buf, sizeof buf, "%.14E", x);
        std::string s = buf;
        const std::size_t e = s.find('E');
        std::string mant = s.substr(0, e), ex = s.substr(e + 1);
        if (mant.find('.') != std::string::npos) {
            while (!mant.empty() && mant.back() == '0')
                mant.pop_back();
            if (!mant.empty() && mant.back() == '.') mant.pop_back();
        }
        // The exponent is written anew with a sign and at least two digits: 1.5e20 has its
        // mantissa trimmed to "1.5" and becomes "1.5E+20".
        int en = std::atoi(ex.c_str());
        std::snprintf(buf, sizeof buf, "%sE%c%02d", mant.c_str(), en < 0 ? '-' : '+', std::abs(en));
    } else {
        // These places bring the total to 15 significant digits. For 1234.5 exp10 is 3, so 11
        // places are printed and the trailing zeros are then cut, leaving "1234.5".
        const int decimals = std::max(0, 14 - exp10);
        std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
        std::string s = buf;
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0')
                s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
        if (s == "-0") s = "0";
        std::snprintf(buf, sizeof buf, "%s", s.c_str());
    }
    std::u16string out;
    for (const char* p = buf; *p; ++p)
        out += static_cast<char16_t>(*p);
    return out;
}

bool EvalToText(const TEvalValue& v, std::u16string& text, std::uint8_t& err) {
    switch (v.Kind) {
    case TEvalKind::Text:
        text.assign(v.Str);
        return true;
    case TEvalKind::Number:
        text = EvalNumberToText(v.Num);
        return true;
    case TEvalKind::Bool:
        text = v.Num != 0 ? u"TRUE" : u"FALSE";
        return true;
    case TEvalKind::Empty:
    case TEvalKind::Missing:
        text.clear();
        return true;
    case TEvalKind::Error:
        err = v.Err;
        return false;
    default:
        err = TEvalError::Value;
        return false;
    }
}

bool EvalToBool(const TEvalValue& v, bool& value, std::uint8_t& err) {
    switch (v.Kind) {
    case TEvalKind::Number:
    case TEvalKind::Bool:
        value = v.Num != 0;
        return true;
    case TEvalKind::Empty:
    case TEvalKind::Missing:
        value = false;
        return true;
    case TEvalKind::Text:
        // Just the two words are accepted. Unlike in EvalToNumber, text with a number in it is not
        // converted, so "1" ends in the Value error.
        if (StringEquals(v.Str, u"TRUE", 1)) {
            value = true;
            return true;
        }
        if (StringEquals(v.Str, u"FALSE", 1)) {
            value = false;
            return true;
        }
        err = TEvalError::Value;
        return false;
    case TEvalKind::Error:
        err = v.Err;
        return false;
    default:
        err = TEvalError::Value;
        return false;
    }
}

// Compares lower-cased UTF-16 units one by one, without a culture's sorting rules. If one text
// begins the other, the shorter comes first, so "ab" sorts before "ABC".
std::int32_t EvalCompareText(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = LowerChar(a[i]), y = LowerChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {
// Puts numbers before text and text before booleans, so in EvalCompare 5 is less than "a" and "a"
// is less than FALSE, whatever the values.
int Rank(TEvalKind k) {
    switch (k) {
    case TEvalKind::Number:
        return 0;
    case TEvalKind::Text:
        return 1;
    case TEvalKind::Bool:
        return 2;
    default:
        return 0;
    }
}
} // namespace

std::int32_t EvalCompare(const TEvalValue& a0, const TEvalValue& b0) {
    TEvalValue a = a0, b = b0;
    const bool ea = a.Kind == TEvalKind::Empty || a.Kind == TEvalKind::Missing;
    const bool eb = b.Kind == TEvalKind::Empty || b.Kind == TEvalKind::Missing;
    if (ea && eb) return 0;
    if (ea) {
        // An empty side takes the neutral value of the other side's kind, so an empty cell equals
        // "", FALSE and 0 alike.
        a = b.Kind == TEvalKind::Text   ? TEvalValue::Text(u"")
            : b.Kind == TEvalKind::Bool ? TEvalValue::Boolean(false)
                                        : TEvalValue::Number(0);
    }
    if (eb) {
        b = a.Kind == TEvalKind::Text   ? TEvalValue::Text(u"")
            : a.Kind == TEvalKind::Bool ? TEvalValue::Boolean(false)
                                        : TEvalValue::Number(0);
    }
    const int ra = Rank(a.Kind), rb = Rank(b.Kind);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (a.Kind == TEvalKind::Text) return EvalCompareText(a.Str, b.Str);
    // The 15-digit test has to precede the less-than below; otherwise 0.1+0.2 would come out
    // greater than 0.3.
    if (a.Num == b.Num || EvalNumbersEqual15(a.Num, b.Num)) return 0;
    return a.Num < b.Num ? -1 : 1;
}

bool EvalNumbersEqual15(double x, double y) {
    if (x == y) return true;
    // Infinities and NaN match nothing beyond the exact test above, and opposite signs never
    // match. Zero matches just zero, because its distance to another number is the whole scale.
    if (!std::isfinite(x) || !std::isfinite(y) || (x < 0) != (y < 0)) return false;
    const double scale = std::max(std::fabs(x), std::fabs(y));
    // Only numbers this close can share their first 15 significant digits.
    if (std::fabs(x - y) > scale * 1e-14) return false;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.14e", x);
    std::snprintf(b, sizeof b, "%.14e", y);
    // The printed forms decide, not the distance: two close numbers still differ if their 15th
    // digits round differently.
    return std::strcmp(a, b) == 0;
}

std::u16string_view EvalErrorText(std::uint8_t code) {
    switch (code) {
    case TEvalError::Null:
        return u"#NULL!";
    case TEvalError::Div0:
        return u"#DIV/0!";
    case TEvalError::Value:
        return u"#VALUE!";
    case TEvalError::Ref:
        return u"#REF!";
    case TEvalError::Name:
        return u"#NAME?";
    case TEvalError::Num:
        return u"#NUM!";
    default:
        // Codes without a case of their own all read as #N/A, so the text is never empty.
        return u"#N/A";
    }
}

} // namespace sorvelin::engine

namespace sorvelin::engine {
double EvalRound(double x, double digits) {
    // The fraction of digits is dropped toward zero, so 1.9 counts as 1 and -1.9 as -1.
    digits = std::trunc(digits);
    // 10 to the power 308 is the largest power of ten a double can hold, so for more digits x is
    // returned unchanged.
    if (digits > 308 || !std::isfinite(x)) return x;
    const double scale = std::pow(10.0, std::fabs(digits));
    // Negative digits round to the left of the point by dividing first: 1250 with -2 gives 12.5,
    // then 13, then 1300.
    double y = digits >= 0 ? x * scale : x / scale;
    char buf[40];
    // Printing to 15 significant digits removes binary noise before rounding. 1.005 times 100 is
    // 100.49999999999999, which would round to 100; printed it is 100.5, which rounds to 101 and
    // gives 1.01.
    std::snprintf(buf, sizeof buf, "%.15g", y);
    y = std::round(std::strtod(buf, nullptr));
    return digits >= 0 ? y / scale : y * scale;
}
} // namespace sorvelin::engine
