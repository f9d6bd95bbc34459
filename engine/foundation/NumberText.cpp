/*
 * Turns doubles and integers into UTF-16 text and back, and supplies the rounding, remainder and
 * comparison helpers around them. On the way out, ToSignificant or ToFixed reduces |x| to plain
 * decimal digits, and the formatters lay those out with the separators of the given settings and
 * write the sign themselves. On the way in, the decimal parsers trim blanks, build an ASCII copy
 * that std::from_chars accepts and store a result only on success; the raising functions wrap them
 * and throw instead. FormatDoubleRoundTrip uses both directions. Nothing here keeps state, but a
 * nonzero settings flag makes the result depend on the current format settings.
 */
#include "engine/foundation/NumberText.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/InputLimits.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace sorvelin::engine {

namespace {

// Any nonzero flag selects the current settings, not just 1.
const TFormatSettings& NumberTextSettingsFor(int settingsFlag) {
    return settingsFlag != 0 ? TDevuRerFormatSettings::Current().Settings()
                             : TDevuRerFormatSettings::Invariant().Settings();
}

// |x| rounded to `precision` significant digits: x = 0.Digits * 10^Exponent,
// without trailing zeros; Digits is empty for 0.
struct Significant {
    std::string Digits;
    // The point stands before the first digit: 1234.5 is "12345" with Exponent 4, and 0.05 is "5"
    // with Exponent -1. A positive Exponent is therefore the number of integer digits.
    int Exponent = 0;
};

// Digits and exponent of a scientific text "d.ddde+XX" (or "de+XX"), trailing zeros dropped.
Significant FromScientific(std::string_view s) {
    Significant r;
    const size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (s[i] != '.') r.Digits.push_back(s[i]);
    }
    int exp = 0;
    // std::from_chars takes no leading '+', so the pointer steps over it; a '-' is left for it to
    // read.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    // The point moves from behind the first digit to before it: "1.25e+03" becomes "125" with
    // Exponent 4.
    r.Exponent = exp + 1;
    while (!r.Digits.empty() && r.Digits.back() == '0')
        r.Digits.pop_back();
    return r;
}

Significant ToSignificant(double x, int precision) {
    x = std::fabs(x);
    if (x == 0) return {};
    char buf[128];
    if (precision == 15 && x >= std::numeric_limits<double>::min()) {
        // The shortest digits that read back as a normal x lie within half an ulp of it, closer
        // than half a step of 15 significant digits: when there are no more than 15, they are the
        // rounding asked for, found without printing every digit. (Not so for more digits, nor
        // for the lesser precision of subnormal numbers.)
        const auto shortest = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        const std::string_view s(buf, static_cast<size_t>(shortest.ptr - buf));
        const size_t e = s.find('e');
        const size_t digits = e > 1 ? e - 1 : e; // "d.ddd" or "d"
        if (e != std::string_view::npos && digits <= static_cast<size_t>(precision)) return FromScientific(s);
    }
    // The precision given to to_chars counts only the digits after the point, hence one less than
    // the significant digits wanted. For 0.1 + 0.2, whose shortest form has 17 digits, 15 digits
    // leave "3" with Exponent 0 once the zeros are dropped.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision - 1);
    return FromScientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// |x| rounded to `decimals` places: integral digits without leading zeros
// (empty for 0) and exactly `decimals` fraction digits.
void ToFixed(double x, int decimals, std::string& intPart, std::string& fracPart) {
    // The largest double has 309 integer digits, so 400 characters plus the decimals hold any
    // finite value in fixed form.
    std::string buf(400 + static_cast<size_t>(decimals), '\0');
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, decimals);
    const std::string_view s(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
    const size_t dot = s.find('.');
    intPart = std::string(s.substr(0, dot));
    fracPart = dot == std::string_view::npos ? std::string() : std::string(s.substr(dot + 1));
    const size_t nz = intPart.find_first_not_of('0');
    // For 0.5 the integer part "0" becomes empty; the pattern's own "0" placeholders decide later
    // whether a zero is shown.
    intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
}

void AppendAscii(std::u16string& out, std::string_view s) {
    out.append(s.begin(), s.end());
}

// These texts ignore the format settings, and TryStrToFloat does not read them back.
std::u16string NonFinite(double x) {
    if (std::isnan(x)) return u"NAN";
    return x < 0 ? u"-INF" : u"INF";
}

// Pads with zeros up to minDigits but never cuts: 5 with a minimum of 2 gives "05", and 123 stays
// "123". A minus sign is written even when alwaysSign is false.
void AppendExponent(std::u16string& out, int exp, bool alwaysSign, int minDigits) {
    if (exp < 0) {
        out.push_back(u'-');
    } else if (alwaysSign) {
        out.push_back(u'+');
    }
    const std::string digits = std::to_string(std::abs(exp));
    for (int i = static_cast<int>(digits.size()); i < minDigits; ++i)
        out.push_back(u'0');
    AppendAscii(out, digits);
}

// "d.ddd" + "E" + exponent.
std::u16string Scientific(double x, int precision, const TFormatSettings& settings, bool alwaysSign, int minExp) {
    const Significant d = ToSignificant(x, precision);
    std::u16string out;
    if (x < 0) out.push_back(u'-');
    // x must be finite and not 0, because zero has no digits and Digits[0] would not exist. Both
    // callers deal with those values first.
    out.push_back(static_cast<char16_t>(d.Digits[0]));
    if (d.Digits.size() > 1) {
        out.push_back(settings.DecimalSeparator);
        AppendAscii(out, std::string_view(d.Digits).substr(1));
    }
    out.push_back(u'E');
    // Exponent counts from a point before the first digit, while the text has one digit before the
    // point, so 1234.5 (Exponent 4) is written with exponent 3.
    AppendExponent(out, d.Exponent - 1, alwaysSign, minExp);
    return out;
}

// Only space and tab count as blanks; a line break or no-break space stays in the text and makes
// the parsers refuse it.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Accepts an optional sign in first place and then digits only. The '+' is dropped because
// from_chars does not take it, while '-' is passed on. Empty text, a lone sign and a number
// outside T's range return false and leave value untouched.
template <class T> bool ParseDecimal(std::u16string_view text, T& value) {
    text = TrimBlanks(text);
    std::string ascii;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'+' && i == 0) continue;
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0))) return false;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty() || ascii == "-") return false;
    T v{};
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) return false;
    value = v;
    return true;
}

[[noreturn]] void ThrowNotInteger(std::u16string_view text) {
    throw EDevuRerException(TEngineError::NotAnInteger,
                            FormatMessage(TEngineError::NotAnInteger, {std::u16string(text)}));
}

} // namespace

// ---- numbers to text ----

std::u16string FloatToStrGeneral(double x, int precision, int digits, const TFormatSettings& settings) {
    if (!std::isfinite(x)) return NonFinite(x);
    // Negative zero also compares equal to 0, so it is written without a sign.
    if (x == 0) return u"0";
    precision = precision < 1 ? 1 : (precision > 18 ? 18 : precision);
    const Significant d = ToSignificant(x, precision);
    // The form is chosen from the rounded digits, not from x: 999.6 at precision 3 rounds to "1"
    // with Exponent 4, which is over 3, and is written "1E3" rather than "1000".
    if (d.Exponent > precision || d.Exponent < -3) {
        return Scientific(x, precision, settings, false, digits <= 4 ? digits : 0);
    }
    std::u16string out;
    if (x < 0) out.push_back(u'-');
    if (d.Exponent <= 0) {
        out.push_back(u'0');
        out.push_back(settings.DecimalSeparator);
        // Exponent is 0 to -3 here, and its size is the number of zeros after the point: 0.0001
        // has Exponent -3 and gives "0.", "000" and "1".
        out.append(static_cast<size_t>(-d.Exponent), u'0');
        AppendAscii(out, d.Digits);
        return out;
    }
    const size_t intDigits = static_cast<size_t>(d.Exponent);
    if (d.Digits.size() <= intDigits) {
        AppendAscii(out, d.Digits);
        // ToSignificant dropped the trailing zeros, so those of the integer part are put back:
        // 1200 is "12" with Exponent 4 and needs two zeros.
        out.append(intDigits - d.Digits.size(), u'0');
    } else {
        AppendAscii(out, std::string_view(d.Digits).substr(0, intDigits));
        out.push_back(settings.DecimalSeparator);
        AppendAscii(out, std::string_view(d.Digits).substr(intDigits));
    }
    return out;
}

std::u16string FloatToStrGeneralExp(int precision, int digits, const TFormatSettings& settings, double x) {
    std::u16string s = FloatToStrGeneral(x, precision, digits, settings);
    const size_t e = s.find(u'E');
    // FloatToStrGeneral leaves a positive exponent unsigned, so a digit right after 'E' shows that
    // the '+' is missing: "1E20" becomes "1E+20" and "1E-5" stays.
    if (e != std::u16string::npos && e + 1 < s.size() && s[e + 1] >= u'0' && s[e + 1] <= u'9') {
        s.insert(e + 1, 1, u'+');
    }
    return s;
}

namespace {
std::u16string FormatDoubleDigits(const TFormatSettings& settings, double x, int precision) {
    if (!std::isfinite(x)) return NonFinite(x);
    const double a = std::fabs(x);
    // Both bounds belong to the exponent form: 0.001 gives "1E-03" and 1e14 gives "1E+14". What
    // passes on has an Exponent from -2 to 15, so with the 15 or 17 digits used here
    // FloatToStrGeneral always writes it in fixed form.
    if (x != 0 && (a <= 0.001 || a >= 1e14)) return Scientific(x, precision, settings, true, 2);
    return FloatToStrGeneral(x, precision, 0, settings);
}
} // namespace

std::u16string FormatDoubleText(int settingsFlag, double x) {
    return FormatDoubleDigits(NumberTextSettingsFor(settingsFlag), x, 15);
}

std::u16string FormatDoubleText(double x) {
    return FormatDoubleText(0, x);
}

std::u16string DoubleToStrInv(double x) {
    return FormatDoubleText(0, x);
}

std::u16string FormatDoubleRoundTrip(int settingsFlag, double x) {
    const TFormatSettings& settings = NumberTextSettingsFor(settingsFlag);
    std::u16string text = FormatDoubleDigits(settings, x, 15);
    double back = 0;
    // The text is read with the same settings that wrote it, or a different decimal separator
    // would make the check fail. 0.1 + 0.2 first gives "0.3", which reads back as another double,
    // so 17 digits follow: "0.30000000000000004". NaN and infinities return at once, as their text
    // is not parsed.
    if (!std::isfinite(x) || (TryStrToFloat(text, back, settings) && back == x)) return text;
    return FormatDoubleDigits(settings, x, 17);
}

std::u16string FormatFloatPattern(std::u16string_view pattern, double x, const TFormatSettings& settings) {
    if (!std::isfinite(x)) return NonFinite(x);
    // Split into up to three sections, quotes respected.
    std::u16string_view sections[3];
    int count = 0;
    {
        size_t start = 0;
        char16_t quote = 0;
        // The index runs one past the end so that the end of the pattern closes the last section
        // just as ';' does. At least one section is thus always found, perhaps an empty one, and
        // text after a third ';' is ignored.
        for (size_t i = 0; i <= pattern.size() && count < 3; ++i) {
            if (i < pattern.size()) {
                const char16_t c = pattern[i];
                if (quote) {
                    if (c == quote) quote = 0;
                    continue;
                }
                if (c == u'\'' || c == u'"') {
                    quote = c;
                    continue;
                }
                if (c != u';') continue;
            }
            sections[count++] = pattern.substr(start, i - start);
            start = i + 1;
        }
    }
    std::u16string_view section = sections[0];
    bool sign = x < 0;
    // A negative section brings its own marks, so the automatic minus is turned off: "0;(0)" shows
    // -5 as "(5)". When that section is absent or empty, the first one is used and the minus is
    // kept.
    if (x < 0 && count >= 2 && !sections[1].empty()) {
        section = sections[1];
        sign = false;
    } else if (x == 0 && count >= 3 && !sections[2].empty()) {
        section = sections[2];
    }

    // Read the section's shape.
    int intCount = 0, firstZeroInt = -1, decCount = 0, lastZeroDec = 0, expDigits = 0;
    bool point = false, thousands = false, scientific = false, expAlwaysSign = false;
    {
        char16_t quote = 0;
        for (size_t i = 0; i < section.size(); ++i) {
            const char16_t c = section[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (scientific) {
                continue;
            } else if (c == u'0' || c == u'#') {
                if (point) {
                    ++decCount;
                    // Decimals up to the last '0' placeholder are mandatory, those behind it
                    // optional. "0.0#" has decCount 2 and lastZeroDec 1, so 2 shows as "2.0" and
                    // 1.25 as "1.25".
                    if (c == u'0') lastZeroDec = decCount;
                } else {
                    if (c == u'0' && firstZeroInt < 0) firstZeroInt = intCount;
                    ++intCount;
                }
            } else if (c == u'.') {
                point = true;
            } else if (c == u',') {
                thousands = true;
            } else if ((c == u'E' || c == u'e') && i + 1 < section.size() &&
                       (section[i + 1] == u'+' || section[i + 1] == u'-')) {
                scientific = true;
                expAlwaysSign = section[i + 1] == u'+';
                for (size_t k = i + 2; k < section.size() && section[k] == u'0' && expDigits < 4; ++k)
                    ++expDigits;
            }
        }
    }
    // The value leaves no trace in such a section, not even a minus sign; only the quote
    // characters are removed.
    if (intCount == 0 && decCount == 0 && !scientific) {
        // No digit placeholder: the section is literal text.
        std::u16string out;
        char16_t quote = 0;
        for (char16_t c : section) {
            if (quote) {
                if (c == quote) {
                    quote = 0;
                } else {
                    out.push_back(c);
                }
            } else if (c == u'\'' || c == u'"') {
                quote = c;
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    // Digits of the value.
    std::string intDigits, decDigits;
    int exponent = 0;
    if (scientific) {
        // All integer placeholders are filled before the point, and the exponent makes up for it.
        // 12345 in "##0.00E+00" has lead 3 and five digits, "123" and "45", with exponent 5 - 3 =
        // 2: "123.45E+02". Without integer placeholders one leading digit is still kept.
        const int lead = intCount > 0 ? intCount : 1;
        const Significant d = ToSignificant(x, lead + decCount);
        if (!d.Digits.empty()) exponent = d.Exponent - lead;
        std::string all = d.Digits;
        // Restores the trailing zeros ToSignificant dropped, so both substr calls below stay
        // within the string; for zero the whole string is zeros.
        all.resize(static_cast<size_t>(lead + decCount), '0');
        intDigits = all.substr(0, static_cast<size_t>(lead));
        decDigits = all.substr(static_cast<size_t>(lead));
        const size_t nz = intDigits.find_first_not_of('0');
        intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
    } else {
        ToFixed(x, decCount, intDigits, decDigits);
    }
    while (static_cast<int>(decDigits.size()) > lastZeroDec && !decDigits.empty() && decDigits.back() == '0') {
        decDigits.pop_back();
    }
    // Every integer place from the first '0' on must be shown: "#,##0" has four placeholders with
    // the first '0' at index 3, so at least one digit; "0##" needs three.
    const int minInt = firstZeroInt < 0 ? 0 : intCount - firstZeroInt;
    if (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(0, minInt - intDigits.size(), '0');
    // Runs after rounding and padding, so that -0.004 in "0.00" gives "0.00" and not "-0.00".
    if (sign && intDigits.find_first_not_of('0') == std::string::npos &&
        decDigits.find_first_not_of('0') == std::string::npos) {
        sign = false; // rounded to zero
    }

    std::u16string out;
    if (sign) out.push_back(u'-');
    const int n = static_cast<int>(intDigits.size());
    auto emitIntDigit = [&](int idx) {
        out.push_back(static_cast<char16_t>(intDigits[static_cast<size_t>(idx)]));
        const int fromRight = n - 1 - idx;
        // Grouping counts digits from the right of the value, not the place of ',' in the pattern;
        // any comma outside quotes and before an exponent turns it on. 1234567 gets separators
        // after '1' and '4'.
        if (thousands && fromRight > 0 && fromRight % 3 == 0 && settings.ThousandSeparator != 0) {
            out.push_back(settings.ThousandSeparator);
        }
    };
    auto emitAllInt = [&]() {
        for (int k = 0; k < n; ++k)
            emitIntDigit(k);
    };
    int intSeen = 0, decSeen = 0;
    bool pointDone = false, expDone = false;
    char16_t quote = 0;
    for (size_t i = 0; i < section.size(); ++i) {
        const char16_t c = section[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                out.push_back(c);
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (expDone) {
            if (c != u'0') out.push_back(c);
        } else if ((c == u'0' || c == u'#') && !pointDone) {
            // The first placeholder takes every leading digit beyond the placeholders.
            if (intSeen == 0) {
                // With 1234567 in "#,##0", n is 7 and intCount 4, so the first placeholder writes
                // four digits and the other three one each. With fewer digits than placeholders
                // the loop may not run at all.
                for (int k = 0; k < n - intCount + 1; ++k)
                    emitIntDigit(k);
            } else {
                const int idx = n - intCount + intSeen;
                // A negative index means the value has no digit for this placeholder: for 7 in
                // "#,##0" the indexes are -2, -1 and 0, so only the last one writes.
                if (idx >= 0) emitIntDigit(idx);
            }
            ++intSeen;
        } else if (c == u'0' || c == u'#') {
            if (decSeen < static_cast<int>(decDigits.size())) {
                out.push_back(static_cast<char16_t>(decDigits[static_cast<size_t>(decSeen)]));
            }
            ++decSeen;
        } else if (c == u'.' && !pointDone) {
            pointDone = true;
            // In a pattern such as ".00" no placeholder takes the integer digits, so they are
            // written just before the point: 12.5 gives "12.50".
            if (intCount == 0) emitAllInt();
            // No separator is left hanging when all optional decimals were trimmed: 5 in "0.##"
            // gives "5".
            if (!decDigits.empty()) out.push_back(settings.DecimalSeparator);
        } else if (c == u',') {
            // flag only
        } else if (scientific && (c == u'E' || c == u'e') && i + 1 < section.size() &&
                   (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            if (intCount == 0 && !pointDone) emitAllInt();
            out.push_back(c);
            AppendExponent(out, exponent, expAlwaysSign, expDigits);
            // Skips the sign already covered by AppendExponent; expDone then swallows the
            // exponent's '0' placeholders.
            ++i;
            expDone = true;
        } else {
            out.push_back(c);
        }
    }
    if (intCount == 0 && !pointDone && !scientific) emitAllInt();
    return out;
}

// ---- text to numbers ----

bool TryStrToFloat(std::u16string_view text, double& value, const TFormatSettings& settings) {
    text = TrimBlanks(text);
    std::string ascii;
    bool negative = false, digits = false, point = false, exp = false;
    size_t i = 0;
    // The sign is kept aside because from_chars takes no leading '+'; it is applied to the
    // finished value at the end.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            ascii.push_back(static_cast<char>(c));
        } else if (c == settings.DecimalSeparator && !point && !exp) {
            point = true;
            ascii.push_back('.');
        } else if ((c == u'E' || c == u'e') && digits && !exp) {
            exp = true;
            ascii.push_back('e');
            if (i + 1 < text.size() && (text[i + 1] == u'+' || text[i + 1] == u'-')) {
                ascii.push_back(static_cast<char>(text[++i]));
            }
            // Refuses an exponent without digits, such as "1E" or "1E+".
            if (i + 1 >= text.size()) return false;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ptr != ascii.data() + ascii.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow is not a number.
        const size_t e = ascii.find('e');
        // from_chars reports both directions with the same error code, so the exponent's sign
        // tells them apart: "1E-400" gives 0, "1E400" returns false.
        if (e == std::string::npos || ascii[e + 1] != '-') return false;
        v = 0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

bool TryStrToDoubleFmt(std::u16string_view text, double& value, const TFormatSettings& settings) {
    // No cell holds a longer text, so none is a number; nothing of it is looked at.
    if (text.size() > static_cast<std::size_t>(MaxCellTextLength())) return false;
    const char16_t sep = settings.ThousandSeparator;
    if (sep == 0 || text.size() <= 3) return TryStrToFloat(text, value, settings);
    const std::size_t dec = text.find(settings.DecimalSeparator);
    const std::size_t end = dec == std::u16string_view::npos ? text.size() : dec;
    // The separators at the group positions (every fourth character walking left from the end of the
    // integer part, never the first) go; they are copied around in one pass.
    std::u16string s;
    s.reserve(text.size());
    std::size_t from = 0;
    // For "1,234,567.5" end is 9, so first is 5 % 4 = 1 and positions 1 and 5 are checked, which
    // gives "1234567.5". An integer part under four characters has no group position.
    const std::size_t first = end >= 4 ? (end - 4) % 4 : end;
    for (std::size_t p = first == 0 ? 4 : first; p + 4 <= end; p += 4)
        if (text[p] == sep) {
            s.append(text.substr(from, p - from));
            from = p + 1;
        }
    // A separator anywhere else is copied along: "12,34" keeps its comma, and TryStrToFloat
    // refuses it unless it is also the decimal separator.
    s.append(text.substr(from));
    return TryStrToFloat(s, value, settings);
}

double StrToDoubleFmt(std::u16string_view text, int settingsFlag) {
    double v = 0;
    // Thousands separators are not removed on this path, unlike in TryStrToDoubleFmt.
    if (!TryStrToFloat(text, v, NumberTextSettingsFor(settingsFlag))) {
        throw EDevuRerException(TEngineError::NotAFloat,
                                FormatMessage(TEngineError::NotAFloat, {std::u16string(text)}));
    }
    return v;
}

double StrToDoubleInv(std::u16string_view text) {
    return StrToDoubleFmt(text, 0);
}

bool TryStrToIntInv(std::u16string_view text, std::int32_t& value) {
    return ParseDecimal(text, value);
}
bool TryStrToInt64Inv(std::u16string_view text, std::int64_t& value) {
    return ParseDecimal(text, value);
}
bool TryStrToIntStyles(std::u16string_view text, std::int32_t& value) {
    return ParseDecimal(text, value);
}

std::int32_t ParseInt(std::u16string_view text) {
    std::int32_t v = 0;
    if (!ParseDecimal(text, v)) ThrowNotInteger(text);
    return v;
}
std::int32_t StrToIntInv(std::u16string_view text) {
    return ParseInt(text);
}

std::int64_t ParseInt64(std::u16string_view text) {
    std::int64_t v = 0;
    if (!ParseDecimal(text, v)) ThrowNotInteger(text);
    return v;
}
std::int64_t StrToInt64Inv(std::u16string_view text) {
    return ParseInt64(text);
}

std::int32_t HexToInt(std::u16string_view text) {
    const std::u16string_view t = TrimBlanks(text);
    // Eight digits fill 32 bits exactly, so the limit keeps the sum below from overflowing.
    // Leading zeros count towards it.
    if (t.empty() || t.size() > 8) ThrowNotInteger(text);
    std::uint32_t v = 0;
    for (char16_t c : t) {
        const int d = platform::HexDigitValue(c);
        if (d < 0) ThrowNotInteger(text);
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    // The bits are reinterpreted as signed: "FFFFFFFF" gives -1 and "80000000" the smallest Int32.
    return static_cast<std::int32_t>(v);
}

std::u16string IntToStrPlain(std::int64_t value) {
    // The longest Int64 text is 20 characters with its sign, so the conversion cannot run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::u16string(buf, res.ptr);
}
std::u16string IntToStrInv(std::int64_t value) {
    return IntToStrPlain(value);
}
std::u16string Int64ToStrInv(std::int64_t value) {
    return IntToStrPlain(value);
}

// ---- rounding and arithmetic ----

std::int32_t TruncToInt32(double x) {
    const double r = std::nearbyint(x);
    // The range is checked after rounding, so 2147483647.4 passes and 2147483647.5 does not. The
    // negated test also catches NaN, for which every comparison is false.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int32_t>(r);
}

std::int64_t TruncToInt64(double x) {
    const double r = std::nearbyint(x);
    // The upper bound is exclusive because 2^63 - 1 has no double of its own, and 2^63 itself
    // would overflow the cast.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int64_t>(r);
}

double TruncValue(double x) {
    return std::trunc(x);
}
double FloorValue(double x) {
    return std::floor(x);
}
double CeilingValue(double x) {
    return std::ceil(x);
}
double RoundValue(double x) {
    return std::nearbyint(x);
}

double RoundToDigits(int digits, double x) {
    if (digits < -20 || digits > 20) throw EDevuRerException(TEngineError::RangeCheck);
    // Negative digits round to the left of the point: -2 turns 1234 into 12.34, then 12, then
    // 1200. A tie goes to the even neighbour, so 0.125 at 2 digits gives 0.12.
    const double scale = std::pow(10.0, digits);
    return std::nearbyint(x * scale) / scale;
}

double RoundTo8Digits(double x) {
    return RoundToDigits(8, x);
}

double RoundValueHalfUp(double x, bool halfUp) {
    // The nudge moves a tie past the middle: 2.5 becomes 2.6 and rounds to 3, where plain rounding
    // gives 2. Negative ties are left to the even rule, so -2.5 gives -2.
    if (halfUp && x > 0 && x - std::floor(x) == 0.5) x += 0.1;
    return RoundValue(x);
}

// The first argument is the divisor: a = 3 and b = -7 give about -1, with the sign of b. A divisor
// of 0 gives NaN.
double FloatRemainder(double a, double b) {
    const double q = b / a;
    return (q - std::trunc(q)) * a;
}

double FloatModPositive(double a, double b) {
    // The inner fmod has the sign of b; adding a and reducing again gives the sign of a. For a = 3
    // and b = -7 the steps are -1, 2 and 2.
    return std::fmod(std::fmod(b, a) + a, a);
}

double BoundedExp(double x) {
    if (x > 709.78271289338397) return std::numeric_limits<double>::infinity();
    if (x < -745.1332191019411) return 0;
    // NaN fails both comparisons and comes out as NaN.
    return std::exp(x);
}

bool IsInfiniteValue(double x) {
    return std::isinf(x);
}
double DayDifference(double first, double second) {
    return second - first;
}
double TicksToMilliseconds(std::int64_t ticks) {
    return static_cast<double>(ticks) / 10000.0;
}

int CompareDouble(double a, double b) {
    // The tolerance grows with the smaller magnitude but never drops below 1e-12: around 1000000
    // it is 1e-6, and near zero the fixed floor applies, so 0 and 5e-13 compare equal.
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    if (std::fabs(a - b) <= tolerance) return 0;
    return a < b ? -1 : 1;
}

int CompareInt(std::int64_t a, std::int64_t b) {
    // Compares rather than subtracts, since a difference of two Int64 values could overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}
int CompareByte(std::uint8_t a, std::uint8_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int CompareChar(char16_t a, char16_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace sorvelin::engine
