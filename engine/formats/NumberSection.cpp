#include "engine/formats/NumberSection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/formats/DateTimeSection.h"
#include "engine/formats/DigitPairs.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/TextUtils.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

namespace {

// Code units of the character at i: 2 for a surrogate pair, else 1.
std::int32_t CharUnits(std::u16string_view text, std::int32_t i) {
    return IsSurrogatePairAt(text, i) ? 2 : 1;
}
bool IsPlaceholder(char16_t c) {
    return c == u'0' || c == u'#' || c == u'?';
}
bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// ---- culture settings of locale tags ----

struct TCultureCacheEntry {
    bool Known = false;
    TFormatSettings Culture;
    // The merged settings for the current settings they were built from.
    TFormatSettings MergedFrom;
    std::shared_ptr<const TFormatSettings> Merged;
};

bool SameLocalFields(const TFormatSettings& a, const TFormatSettings& b) {
    return a.DecimalSeparator == b.DecimalSeparator && a.ThousandSeparator == b.ThousandSeparator &&
           a.CurrencyString == b.CurrencyString && a.CurrencyFormat == b.CurrencyFormat &&
           a.CurrencyDecimals == b.CurrencyDecimals && a.NegCurrFormat == b.NegCurrFormat &&
           a.DateSeparator == b.DateSeparator && a.TimeSeparator == b.TimeSeparator;
}

// Names, patterns and AM/PM strings of the culture; separators and currency stay
// those of the current settings.
std::shared_ptr<const TFormatSettings> CultureSettingsFor(const std::u16string& name) {
    static std::mutex lock;
    static std::map<std::u16string, TCultureCacheEntry> cache;
    const TFormatSettings& current = TDevuRerFormatSettings::Current().Settings();
    std::lock_guard guard(lock);
    auto it = cache.find(name);
    if (it == cache.end()) {
        TCultureCacheEntry entry;
        try {
            entry.Known = TFormatSettings::TryCreate(name, entry.Culture);
        } catch (const Exception&) {
            entry.Known = false; // a culture that cannot be built leaves the settings unchanged
        }
        it = cache.emplace(name, std::move(entry)).first;
    }
    TCultureCacheEntry& e = it->second;
    if (!e.Known) return nullptr;
    if (!e.Merged || !SameLocalFields(e.MergedFrom, current)) {
        auto merged = std::make_shared<TFormatSettings>(e.Culture);
        merged->DecimalSeparator = current.DecimalSeparator;
        merged->ThousandSeparator = current.ThousandSeparator;
        merged->CurrencyString = current.CurrencyString;
        merged->CurrencyFormat = current.CurrencyFormat;
        merged->CurrencyDecimals = current.CurrencyDecimals;
        merged->NegCurrFormat = current.NegCurrFormat;
        merged->DateSeparator = current.DateSeparator;
        merged->TimeSeparator = current.TimeSeparator;
        e.MergedFrom = current;
        e.Merged = std::move(merged);
    }
    return e.Merged;
}

bool ReadLocaleTagAt(std::u16string_view text, std::int32_t& pos, std::u16string& out, bool asPatternLiteral,
                     TSectionSettings& settings) {
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    if (n - pos < 4 || text[pos] != u'[' || text[pos + 1] != u'$') return false;
    std::int32_t j = pos + 2;
    while (j < n && text[j] != u'-' && text[j] != u']')
        ++j;
    const std::u16string_view currency = text.substr(pos + 2, j - pos - 2);
    if (asPatternLiteral) {
        AppendPatternLiteral(out, currency);
    } else {
        out.append(currency);
    }
    if (j >= n) {
        pos = n;
        return true;
    }
    if (text[j] == u']') {
        pos = j + 1;
        return true;
    }
    const size_t close = text.find(u']', static_cast<size_t>(j + 1));
    const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
    std::u16string_view part = text.substr(j + 1, end - j - 1);
    if (part.size() > 4) part = part.substr(part.size() - 4);
    std::int32_t id = 0;
    bool valid = !part.empty();
    for (char16_t c : part) {
        const int d = platform::HexDigitValue(c);
        if (d < 0) {
            valid = false;
            break;
        }
        id = id * 16 + d;
    }
    if (valid) settings.SwitchToLocale(id & 0xFFFF);
    pos = close == std::u16string_view::npos ? n : end + 1;
    return true;
}

// ---- digits ----

// A non-negative decimal number: its significant digits (no leading zeros; no
// trailing ones once rounded) and the power of ten of the first; no digits for zero.
struct TDecimal {
    char Digits[24];
    int Count = 0;
    int Top = 0;

    char DigitAt(int power) const {
        const int i = Top - power;
        return i >= 0 && i < Count ? Digits[i] : '0';
    }
    // Power of ten of the last significant digit.
    int Lowest() const { return Top - Count + 1; }
    void TrimZeros() {
        while (Count > 0 && Digits[Count - 1] == '0')
            --Count;
    }
    // Rounds half away from zero, keeping the digits at powers of ten >= power;
    // trailing zeros go.
    void RoundAt(int power) {
        if (Count == 0) return;
        const int keep = Top - power + 1;
        if (keep >= Count) {
            TrimZeros();
            return;
        }
        if (keep < 0) {
            Count = 0;
            return;
        }
        const bool up = Digits[keep] >= '5';
        Count = keep;
        if (up) {
            int k = Count - 1;
            while (k >= 0 && Digits[k] == '9')
                --k;
            if (k < 0) {
                Digits[0] = '1';
                Count = 1;
                Top += 1;
                return;
            }
            ++Digits[k];
            Count = k + 1;
        }
        TrimZeros();
    }
};

// Powers of ten that fit 64 bits.
constexpr std::uint64_t kPowersOfTenInt[] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             1000000000000000ULL,
                                             10000000000000000ULL,
                                             100000000000000000ULL,
                                             1000000000000000000ULL,
                                             10000000000000000000ULL};

// n / 10^p for each p, every one a division by a constant (which costs a
// fraction of a division by a variable).
template <size_t... P> constexpr auto PowerOfTenDividers(std::index_sequence<P...>) {
    return std::array<std::uint64_t (*)(std::uint64_t), sizeof...(P)>{
        [](std::uint64_t n) { return n / kPowersOfTenInt[P]; }...};
}
constexpr auto kDivideByPowerOfTen = PowerOfTenDividers(std::make_index_sequence<std::size(kPowersOfTenInt)>());

// Placeholders a plain template may have: the digits of any unit count.
constexpr int kPlainDigits = 20;

// Doubles that are powers of ten exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Powers of five that fit 64 bits.
constexpr std::uint64_t kPowersOfFive[] = {1ULL,
                                           5ULL,
                                           25ULL,
                                           125ULL,
                                           625ULL,
                                           3125ULL,
                                           15625ULL,
                                           78125ULL,
                                           390625ULL,
                                           1953125ULL,
                                           9765625ULL,
                                           48828125ULL,
                                           244140625ULL,
                                           1220703125ULL,
                                           6103515625ULL,
                                           30517578125ULL,
                                           152587890625ULL,
                                           762939453125ULL,
                                           3814697265625ULL,
                                           19073486328125ULL,
                                           95367431640625ULL,
                                           476837158203125ULL,
                                           2384185791015625ULL};

// The 15 significant digits of v > 0 straight from the double, for the common
// magnitudes: n, 10^14 <= n <= 10^15, with v taken to 15 digits being
// n * 10^(top - 14). v is m * 2^e, so v * 10^k is m * 5^k in units of
// 2^-(e + k), exactly. When no rounding midpoint of the 15th digit lies within
// half a unit in the last place of v (5^k / 2 of those units), every text that
// reads back as v (the shortest one too) rounds to the same digits. When one
// does, no text of 15 digits reads back as v (a unit in the last place is
// always below a quarter of the 15th digit), the midpoint itself does, and the
// shortest text is the one of 16 digits nearest to v: the digits round up when
// v lies above the 15th digit's .45. False when that cannot be told, and the
// caller takes the slow way.
bool FastDigits(double v, std::uint64_t& n, int& top) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent == 0 || exponent == 0x7FF) return false;
    int k = 0;
    if (v >= 1) {
        if (v >= 1e15) return false;
        // From the binary exponent, never above the power of ten of v (1233 / 4096 < log10 2).
        int power = ((exponent - 1023) * 1233) >> 12;
        // Mostly one step at most: taken without a branch that the digits decide.
        power += v >= kPowersOfTen[power + 1] ? 1 : 0;
        while (v >= kPowersOfTen[power + 1])
            ++power;
        k = 14 - power;
    } else {
        k = 15;
        while (k <= 22 && v * kPowersOfTen[k] < 1e14)
            ++k;
        if (k > 22) return false;
    }
    // The scaled value has at most 15 integer digits, so the units are 2^-3 .. 2^-59.
    const int shift = 1075 - exponent - k;
    if (shift < 1 || shift > 62) return false;
    const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
    const std::uint64_t mantissa = fraction | (1ULL << 52);
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfFive[k];
    const unsigned __int128 scaled = product >> shift;
    if (scaled < 100000000000000ULL || scaled >= 1000000000000000ULL) return false;
    const auto whole = static_cast<std::uint64_t>(scaled);
    const std::uint64_t unit = 1ULL << shift;
    const std::uint64_t below = static_cast<std::uint64_t>(product) & (unit - 1);
    // Twice the fraction against one unit of the last integer digit: the midpoint.
    const std::uint64_t twiceFraction = below << 1;
    const std::uint64_t fromMid = twiceFraction > unit ? twiceFraction - unit : unit - twiceFraction;
    // A unit in the last place of v, in those units.
    const std::uint64_t ulp = kPowersOfFive[k];
    bool up = twiceFraction > unit;
    if (fromMid <= ulp) {
        // On the edge of the reading interval, or a power of two (whose interval
        // is narrower below), or a wide interval: the slow way.
        if (fromMid == ulp || fraction == 0 || 4 * ulp >= unit) return false;
        const unsigned __int128 twenty = static_cast<unsigned __int128>(below) * 20;
        const unsigned __int128 nine = static_cast<unsigned __int128>(unit) * 9;
        if (twenty == nine) return false;
        up = twenty > nine;
    }
    n = whole + (up ? 1 : 0);
    top = 14 - k;
    return true;
}

// The same digits, found the cheap way for most numbers a sheet holds (whole numbers and short
// decimals): n, the nearest 15-digit multiple of v's 15th digit, is v taken to 15 digits when it
// reads back as v, for a unit in the last place of v is always below half that digit. False
// (and the caller asks FastDigits) when it does not read back or when the power of ten of v was
// guessed one off.
bool ShortDigits(double v, std::uint64_t& n, int& top) {
    if (!(v >= 1e-7 && v < 1e15)) return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // The power of ten of v or one below it, from the binary exponent (1233 / 4096 < log10 2).
    int power = ((static_cast<int>((bits >> 52) & 0x7FF) - 1023) * 1233) >> 12;
    if (power >= 0 ? v >= kPowersOfTen[power + 1] : v * kPowersOfTen[-power - 1] >= 1) ++power;
    const int scale = 14 - power;
    if (scale < 0 || scale > 22) return false;
    const double scaled = v * kPowersOfTen[scale];
    const auto whole = static_cast<std::uint64_t>(scaled + 0.5);
    if (whole < 100000000000000ULL || whole >= 1000000000000000ULL) return false;
    // Both exact, and the quotient rounded once: the double that decimal reads as.
    if (static_cast<double>(whole) / kPowersOfTen[scale] != v) return false;
    n = whole;
    top = power;
    return true;
}

bool FastDecimal(double v, TDecimal& d) {
    std::uint64_t n = 0;
    int top = 0;
    if (!ShortDigits(v, n, top) && !FastDigits(v, n, top)) return false;
    d.Top = top;
    if (n >= 1000000000000000ULL) {
        d.Digits[0] = '1';
        d.Count = 1;
        d.Top += 1;
        return true;
    }
    // The 15 digits of n < 10^15 in groups of 3, 4, 4 and 4 that do not wait on
    // each other, two digits at a time.
    auto pair = [&](int at, std::uint32_t p) {
        d.Digits[at] = static_cast<char>(kDigitPairs[2 * p]);
        d.Digits[at + 1] = static_cast<char>(kDigitPairs[2 * p + 1]);
    };
    const auto upper = static_cast<std::uint32_t>(n / 100000000);
    const auto lower = static_cast<std::uint32_t>(n % 100000000);
    const std::uint32_t g0 = upper / 10000, g1 = upper % 10000, g2 = lower / 10000, g3 = lower % 10000;
    d.Digits[0] = static_cast<char>('0' + g0 / 100);
    pair(1, g0 % 100);
    pair(3, g1 / 100);
    pair(5, g1 % 100);
    pair(7, g2 / 100);
    pair(9, g2 % 100);
    pair(11, g3 / 100);
    pair(13, g3 % 100);
    d.Count = 15; // trailing zeros go when it is rounded
    return true;
}

// |v| first taken to 15 significant digits, as every spreadsheet shows numbers.
// The shortest text that reads back as the double is its decimal value. The
// caller rounds it (RoundAt) before reading its digits.
bool ToDecimal(double v, TDecimal& d) {
    d.Count = 0;
    d.Top = 0;
    v = std::fabs(v);
    if (!std::isfinite(v)) return false;
    if (v == 0) return true;
    if (FastDecimal(v, d)) return true;
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc()) return false;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.Digits[d.Count++] = *p;
    }
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
    d.Top = exp10;
    d.TrimZeros();
    d.RoundAt(d.Top - 14);
    return true;
}

void IntegerDecimal(std::int64_t n, TDecimal& d) {
    d.Count = 0;
    d.Top = -1;
    if (n < 0) n = -n;
    char buf[24];
    int len = 0;
    while (n > 0) {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    for (int k = 0; k < len; ++k)
        d.Digits[k] = buf[len - 1 - k];
    d.Count = len;
    d.Top = len - 1;
    d.TrimZeros();
}

// Drops `zeros` trailing zeros of n, when it ends in as many, from its count of digits.
template <int zeros> void StripZeros(std::uint64_t& n, int& count) {
    if (n % kPowersOfTenInt[zeros] == 0) {
        n /= kPowersOfTenInt[zeros];
        count -= zeros;
    }
}

// |v| (finite, above 0) rounded to `precision` (1..15) significant digits the
// way every number is shown: first taken to 15 digits, then rounded half away
// from zero; no trailing zeros.
void GeneralDigits(double v, int precision, TDecimal& d) {
    std::uint64_t n = 0;
    int top = 0;
    if (!ShortDigits(v, n, top) && !FastDigits(v, n, top)) {
        ToDecimal(v, d);
        d.RoundAt(d.Top - precision + 1);
        return;
    }
    if (n == kPowersOfTenInt[15]) {
        n = kPowersOfTenInt[14];
        ++top;
    }
    const int drop = 15 - precision;
    n = kDivideByPowerOfTen[static_cast<size_t>(drop)](n + kPowersOfTenInt[drop] / 2);
    if (n == kPowersOfTenInt[precision]) {
        n = kPowersOfTenInt[precision - 1];
        ++top;
    }
    // The trailing zeros go first (at most 14: 8, 4, 2 and 1 of them), then the
    // digits left are written two at a time.
    int count = precision;
    StripZeros<8>(n, count);
    StripZeros<4>(n, count);
    StripZeros<2>(n, count);
    StripZeros<1>(n, count);
    int at = count;
    for (; n >= 100; n /= 100) {
        at -= 2;
        d.Digits[at] = static_cast<char>(kDigitPairs[2 * (n % 100)]);
        d.Digits[at + 1] = static_cast<char>(kDigitPairs[2 * (n % 100) + 1]);
    }
    if (n >= 10) {
        d.Digits[0] = static_cast<char>(kDigitPairs[2 * n]);
        d.Digits[1] = static_cast<char>(kDigitPairs[2 * n + 1]);
    } else {
        d.Digits[0] = static_cast<char>('0' + n);
    }
    d.Count = count;
    d.Top = top;
}

struct TDigitCollection {
    std::vector<std::int32_t> Positions;
    std::int32_t IntDigits = -1;
    std::int32_t PointPos = -1;
};

struct TFraction {
    std::int32_t SlashPos = -1;
    std::int32_t DenFirst = -1;
    std::int32_t DenLast = -1;
    std::int32_t NumStart = -1;
    std::int32_t NumLast = -1;
    double FixedDenominator = -1.0;
    std::int32_t StartPos = 0;
    bool Mixed = false;

    struct TResult {
        double Whole = 0, Numerator = 0, Denominator = 1;
    };
    TResult Compute(double v) const;
};

// The nearest fraction with a denominator up to limit: the convergents of the
// continued fraction, then the largest intermediate fraction when it is nearer.
void ContinuedFraction(double f, double limit, double& numerator, double& denominator) {
    double h2 = 0, k2 = 1, h1 = 1, k1 = 0;
    double num = f, den = 1;
    for (int step = 0; step < 64; ++step) {
        // The term and the remainder from one division, so that they agree even
        // where the quotient rounds (1 / 0.2 is 5 in floating point, 4.99.. in fact).
        double a = std::floor(num / den);
        double r = std::fma(-a, den, num);
        if (r < 0) {
            a -= 1;
            r += den;
        } else if (r >= den) {
            a += 1;
            r -= den;
        }
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        if (k > limit) break;
        h2 = h1;
        k2 = k1;
        h1 = h;
        k1 = k;
        // Exact, or as near as a double tells.
        if (r == 0 || !std::isfinite(r) || std::fabs(f - h1 / k1) <= f * 1e-15) {
            numerator = h1;
            denominator = k1;
            return;
        }
        num = den;
        den = r;
    }
    numerator = h1;
    denominator = k1;
    if (k1 > 0) {
        const double a = std::floor((limit - k2) / k1);
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        if (a >= 1 && k <= limit && std::fabs(f - h / k) < std::fabs(f - h1 / k1)) {
            numerator = h;
            denominator = k;
        }
    }
}

TFraction::TResult TFraction::Compute(double v) const {
    TResult r;
    if (FixedDenominator >= 0) {
        const double d = FixedDenominator;
        if (Mixed) {
            r.Whole = std::floor(v);
            r.Numerator = std::nearbyint((v - r.Whole) * d);
            if (r.Numerator >= d) {
                r.Whole += 1;
                r.Numerator -= d;
            }
        } else {
            r.Numerator = std::nearbyint(v * d);
        }
        r.Denominator = d;
        return r;
    }
    const double limit = std::pow(10.0, DenLast - DenFirst + 1) - 1;
    double f = v;
    if (Mixed) {
        r.Whole = std::floor(v);
        f = v - r.Whole;
    }
    ContinuedFraction(f, limit, r.Numerator, r.Denominator);
    // A fraction that reaches a whole (0.96 as 1/1) belongs to the whole part.
    if (Mixed && r.Denominator > 0 && r.Numerator >= r.Denominator) {
        r.Whole += 1;
        r.Numerator -= r.Denominator;
    }
    return r;
}

struct TComma {
    bool Thousands;
    std::int32_t Pos;
    // After a placeholder and before none: divides by 1000 ("0.0,," and the first comma of "#,.#,").
    bool Scales = false;
};

// How a template is written out, read once: literal spans, placeholders, and
// the points where the digits above the placeholders and the exponent's sign go.
enum class TTemplateOpKind : std::uint8_t { Text, Placeholder, Higher, ExponentSign, Adapt };
struct TTemplateOp {
    TTemplateOpKind Kind = TTemplateOpKind::Text;
    bool Exponent = false;       // Placeholder, Higher: of the exponent run
    bool SeparatorAfter = false; // Placeholder: a thousands separator follows the digit shown here
    char16_t Char = 0;           // Placeholder: '0', '#' or '?'
    std::int32_t Start = 0;      // Text: the first character; Adapt: the template position
    std::int32_t Count = 0;      // Text: characters
    int Power = 0;               // Placeholder: the power of ten shown
};

// Where a digit of a plain template's number goes in its text, and which one.
struct TPlainSlot {
    std::uint16_t At = 0;
    std::uint8_t Index = 0;
};

struct TNumberTemplate {
    std::u16string Text;
    TDigitCollection Mantissa, Exponent;
    bool HasExp = false;
    // The mantissa's whole part has a "0" placeholder.
    bool IntegerZero = false;
    bool ExpAlwaysSign = false;
    std::vector<TComma> Commas;
    int Percent = 0;
    TAdaptativeFormats Adapt;
    TFraction Fraction;
    // From the commas: thousands separators and the number of scaling commas.
    bool Thousands = false;
    int Scaling = 0;
    char16_t ThousandSep = 0;
    std::vector<TTemplateOp> Ops;
    // Digits, separators and literals alone: no exponent, no "?" and no fill or
    // spacing, with room for every placeholder in RenderPlain's digits.
    bool Plain = false;
    // Plain: placeholders after the point, and any of them a "#".
    int Decimals = 0;
    bool HashDecimals = false;
    // Plain without "#" after the point: the text for each count of digits
    // 0..kPlainDigits, one after another, zeros where its digits go, and the
    // places of the digits; count c's text and places start at index c of the
    // starts and end at index c + 1.
    bool HasLayouts = false;
    std::u16string LayoutTexts;
    std::vector<TPlainSlot> LayoutSlots;
    std::array<std::uint32_t, kPlainDigits + 2> LayoutTextStart{}, LayoutSlotStart{};
};

// Reads text from `from` to its end into a template.
void BuildNumberTemplate(std::u16string_view text, std::int32_t from, TSectionSettings& settings, TNumberTemplate& t) {
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    TFraction& fr = t.Fraction;
    fr.StartPos = from;
    TDigitCollection* run = &t.Mantissa;
    bool afterSlash = false;
    bool denominatorDone = false;
    const char16_t decimalSep = settings.Get().DecimalSeparator;
    auto len = [&] { return static_cast<std::int32_t>(t.Text.size()); };
    // Looked up once, so that unclosed brackets and runs of commas cost one pass over the text.
    const size_t lastClose = text.rfind(u']');
    std::int32_t commaRunStart = -1, lastComma = -1;
    std::int32_t i = from;
    while (i < n) {
        if (ReadLocaleTagAt(text, i, t.Text, false, settings)) continue;
        const char16_t c = text[i];
        if (IsPlaceholder(c)) {
            run->Positions.push_back(len());
            t.Text += c;
            if (!afterSlash) {
                if (fr.NumLast >= 0 && i != fr.NumLast + 1) {
                    // A gap: the earlier placeholders are the whole part.
                    fr.NumStart = i;
                    fr.Mixed = true;
                } else if (fr.NumStart < 0) {
                    fr.NumStart = i;
                }
                fr.NumLast = i;
            } else if (!denominatorDone) {
                if (fr.DenFirst < 0) {
                    fr.DenFirst = fr.DenLast = i;
                } else if (fr.DenLast == i - 1) {
                    fr.DenLast = i;
                } else {
                    denominatorDone = true;
                }
            }
            ++i;
            continue;
        }
        if (c >= u'1' && c <= u'9' && afterSlash && fr.DenFirst < 0) {
            double d = 0;
            std::int32_t j = i;
            while (j < n && IsAsciiDigit(text[j]) && j - i < 15) {
                d = d * 10 + (text[j] - u'0');
                ++j;
            }
            fr.FixedDenominator = d;
            fr.DenFirst = i;
            fr.DenLast = j - 1;
            denominatorDone = true;
            i = j;
            continue;
        }
        switch (c) {
        case u'.':
            if (run->IntDigits < 0) {
                run->IntDigits = static_cast<std::int32_t>(run->Positions.size());
                run->PointPos = len();
            }
            if (decimalSep != 0) t.Text += decimalSep;
            ++i;
            continue;
        case u',': {
            if (i == 0 || IsLetterChar(text[i - 1])) {
                t.Text += u',';
            } else {
                std::int32_t k = i;
                if (lastComma == i - 1) {
                    k = commaRunStart;
                } else {
                    while (k > 0 && text[k - 1] == u',')
                        --k;
                }
                commaRunStart = k;
                lastComma = i;
                const bool before = k > 0 && IsPlaceholder(text[k - 1]);
                const bool after = i + 1 < n && IsPlaceholder(text[i + 1]);
                t.Commas.push_back(TComma{before && after, len(), before && !after});
            }
            ++i;
            continue;
        }
        case u'%':
            ++t.Percent;
            t.Text += u'%';
            ++i;
            continue;
        case u'/':
            t.Text += u'/';
            if (fr.SlashPos < 0) fr.SlashPos = i;
            afterSlash = true;
            ++i;
            continue;
        case u'\\':
            if (i + 1 < n) {
                const std::int32_t u = CharUnits(text, i + 1);
                t.Text.append(text.substr(i + 1, u));
                i += 1 + u;
            } else {
                ++i;
            }
            continue;
        case u'*':
            if (i + 1 < n) {
                const std::int32_t u = CharUnits(text, i + 1);
                t.Adapt.FillPos = len();
                t.Text.append(text.substr(i + 1, u));
                i += 1 + u;
            } else {
                ++i;
            }
            continue;
        case u'_':
            if (i + 1 < n) {
                t.Adapt.AddSpacing(text, i + 1, len());
                t.Text += u' ';
                i += 1 + CharUnits(text, i + 1);
            } else {
                ++i;
            }
            continue;
        case u'"': {
            const size_t close = text.find(u'"', static_cast<size_t>(i + 1));
            const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
            t.Text.append(text.substr(i + 1, end - i - 1));
            i = close == std::u16string_view::npos ? n : end + 1;
            continue;
        }
        case u'[': {
            // A bracket is never shown as text ("[<0][Red]0" has a second one
            // here); a currency bracket shows its symbol.
            const size_t close = lastClose == std::u16string_view::npos || lastClose <= static_cast<size_t>(i)
                                     ? std::u16string_view::npos
                                     : text.find(u']', static_cast<size_t>(i + 1));
            if (close == std::u16string_view::npos) break;
            if (i + 1 < n && text[i + 1] == u'$') {
                std::int32_t j = i + 2;
                while (j < static_cast<std::int32_t>(close) && text[j] != u'-')
                    ++j;
                t.Text.append(text.substr(i + 2, j - i - 2));
            }
            i = static_cast<std::int32_t>(close + 1);
            continue;
        }
        default:
            break;
        }
        if ((c == u'E' || c == u'e') && i + 1 < n && !t.HasExp) {
            if (t.Mantissa.IntDigits < 0) {
                t.Mantissa.IntDigits = static_cast<std::int32_t>(t.Mantissa.Positions.size());
                t.Mantissa.PointPos = len();
            }
            // Literal text may stand between the "E" and its sign (0"|"E"|"+0); it is shown there.
            std::u16string between;
            std::int32_t signAt = i + 1;
            while (signAt < n && (text[signAt] == u'"' || text[signAt] == u'\\')) {
                if (text[signAt] == u'\\') {
                    if (signAt + 1 >= n) break;
                    between += text[signAt + 1];
                    signAt += 2;
                    continue;
                }
                const size_t close = text.find(u'"', static_cast<size_t>(signAt + 1));
                if (close == std::u16string_view::npos) break;
                between.append(text.substr(signAt + 1, close - signAt - 1));
                signAt = static_cast<std::int32_t>(close + 1);
            }
            if (signAt >= n || (text[signAt] != u'+' && text[signAt] != u'-')) {
                between.clear();
                signAt = i + 1;
            }
            t.HasExp = true;
            t.Text += c;
            t.Text += between;
            // The character after the "E" only says whether a "+" is shown.
            t.ExpAlwaysSign = text[signAt] != u'-';
            run = &t.Exponent;
            i = signAt + 1;
            continue;
        }
        t.Text += c;
        ++i;
    }
    for (TDigitCollection* r : {&t.Mantissa, &t.Exponent}) {
        if (r->IntDigits < 0) {
            r->IntDigits = static_cast<std::int32_t>(r->Positions.size());
            r->PointPos = len();
        }
    }
}

// The digits of one run of a template (the mantissa or the exponent).
struct TRunDigits {
    const TDigitCollection& Run;
    const TDecimal& D;
    bool Thousands; // with a separator
    char16_t ThousandSep;
    bool Denominator; // a blank placeholder moves to the end of the text
    // The placeholders of powers 0..Highest and Lowest..-1 show a digit.
    int Highest, Lowest;

    // anyDigit: every placeholder shows a digit ("0" for a zero exponent); unitsAlways:
    // the units placeholder shows "0" when nothing else does.
    TRunDigits(const TDigitCollection& run, const TDecimal& d, bool thousands, char16_t sep, bool anyDigit,
               bool unitsAlways, bool denominator)
        : Run(run), D(d), Thousands(thousands), ThousandSep(sep), Denominator(denominator) {
        if (anyDigit) {
            Highest = INT_MAX;
            Lowest = INT_MIN;
            return;
        }
        Highest = d.Count > 0 ? d.Top : -1;
        if (unitsAlways) Highest = std::max(Highest, 0);
        Lowest = d.Count > 0 ? d.Lowest() : INT_MAX;
    }
    bool Exists(int power) const { return power >= 0 ? power <= Highest : power >= Lowest; }
    char16_t DigitAt(int power) const { return static_cast<char16_t>(D.DigitAt(power)); }
    // The digits above the placeholders, highest first.
    char16_t* WriteHigher(char16_t* w) const {
        const int lowest = std::max(Run.IntDigits, 0);
        if (D.Count == 0 || D.Top < lowest) return w;
        // Counts down to the next power with a separator after it (a multiple of 3).
        int untilSeparator = D.Top % 3;
        for (int power = D.Top; power >= lowest; --power) {
            *w++ = static_cast<char16_t>(D.DigitAt(power));
            if (untilSeparator == 0) {
                if (Thousands && power > 0) *w++ = ThousandSep;
                untilSeparator = 3;
            }
            --untilSeparator;
        }
        return w;
    }
};

// Appends the template with the digits of x. False when x is not finite.
bool RenderDigits(const TNumberTemplate& t, double x, bool applyPercent, bool denominator, bool unitsAlways,
                  bool& allZero, std::u16string& out, TAdaptativeFormats& adapt, bool hashUnitsEmpty = false) {
    TDecimal d;
    if (!ToDecimal(x, d)) return false;
    if (!t.HasExp && d.Count > 0) {
        // Percent and scaling commas move the decimal point; a scientific number keeps it.
        if (applyPercent) d.Top += 2 * t.Percent;
        d.Top -= 3 * t.Scaling;
    }
    const int decimals = static_cast<int>(t.Mantissa.Positions.size()) - t.Mantissa.IntDigits;
    int e = 0;
    const int g = std::max(1, t.Mantissa.IntDigits);
    if (t.HasExp && d.Count > 0) {
        // Exponent steps of g digits: "##0.0E+0" shows multiples of 3.
        e = (d.Top >= 0 ? d.Top / g : -((-d.Top + g - 1) / g)) * g;
        d.Top -= e;
    }
    d.RoundAt(-decimals);
    if (t.HasExp && d.Count > 0 && d.Top >= g) {
        // The mantissa rounded up to the next step ("9.999" as "1.00E+01").
        d.Top -= g;
        e += g;
    }
    if (d.Count > 0) allZero = false;

    TDecimal ed;
    if (t.HasExp) IntegerDecimal(e, ed);
    const bool thousands = t.Thousands && t.ThousandSep != 0;
    TRunDigits mantissa(t.Mantissa, d, thousands, t.ThousandSep, false, unitsAlways || t.HasExp, denominator);
    // Zero in a scientific format whose whole part has no "0" placeholder shows every whole-number
    // placeholder as "0" ("####.##E+0" is "0000.E+0"; "##0.0E+0" stays "0.0E+0").
    if (t.HasExp && d.Count == 0 && !t.IntegerZero) mantissa.Highest = INT_MAX;
    const TRunDigits exponent(t.Exponent, ed, false, 0, false, true, false);
    // Written on the stack and appended at once; a very long one goes through the heap.
    const size_t room = t.Text.size() + t.Mantissa.Positions.size() + 2 * static_cast<size_t>(std::max(d.Top + 2, 0)) +
                        static_cast<size_t>(std::max(ed.Top + 1, 0)) + 2;
    char16_t local[128];
    std::u16string large;
    if (room > std::size(local)) large.resize(room);
    char16_t* const start = room > std::size(local) ? large.data() : local;
    char16_t* w = start;
    const auto base = static_cast<std::int32_t>(out.size());
    // The template's fill character counts only when no earlier one did.
    const bool ownFill = adapt.FillPos < 0;
    int blanks = 0;
    for (const TTemplateOp& op : t.Ops) {
        switch (op.Kind) {
        case TTemplateOpKind::Text:
            w = std::copy_n(t.Text.data() + op.Start, op.Count, w);
            break;
        case TTemplateOpKind::Placeholder: {
            const TRunDigits& run = op.Exponent ? exponent : mantissa;
            if (hashUnitsEmpty && op.Char == u'#' && op.Power == 0 && d.Count == 0) break;
            if (run.Exists(op.Power)) {
                *w++ = run.DigitAt(op.Power);
                if (op.SeparatorAfter) *w++ = run.ThousandSep;
            } else if (op.Char == u'0') {
                *w++ = u'0';
                if (op.SeparatorAfter) *w++ = run.ThousandSep;
            } else if (op.Char == u'?') {
                // A blank as wide as a digit; in a denominator it moves to the end.
                if (run.Denominator) {
                    ++blanks;
                } else {
                    adapt.Spacing.push_back(TCharAndPos{base + static_cast<std::int32_t>(w - start), u"0"});
                    *w++ = u' ';
                    // The thousands separator such a digit would have is a blank too.
                    if (op.SeparatorAfter) {
                        adapt.Spacing.push_back(TCharAndPos{base + static_cast<std::int32_t>(w - start),
                                                            std::u16string(1, run.ThousandSep)});
                        *w++ = u' ';
                    }
                }
            }
            break;
        }
        case TTemplateOpKind::Higher:
            w = (op.Exponent ? exponent : mantissa).WriteHigher(w);
            break;
        case TTemplateOpKind::ExponentSign:
            if (e < 0 || t.ExpAlwaysSign) *w++ = e < 0 ? u'-' : u'+';
            break;
        case TTemplateOpKind::Adapt: {
            const auto at = base + static_cast<std::int32_t>(w - start);
            if (ownFill && t.Adapt.FillPos == op.Start) adapt.FillPos = at;
            for (const TCharAndPos& entry : t.Adapt.Spacing) {
                if (entry.Pos == op.Start) adapt.Spacing.push_back(TCharAndPos{at, entry.Chars});
            }
            break;
        }
        }
    }
    for (; blanks > 0; --blanks)
        *w++ = u' ';
    out.append(start, static_cast<size_t>(w - start));
    return true;
}

// The number shown by a plain template: x taken to 15 digits, moved by percent
// and scaling commas, rounded half away from zero to the decimals shown, as a
// count of the last decimal's units. False when that count is too large or
// the digits are not at hand, and the general way is taken.
bool PlainUnits(const TNumberTemplate& t, double v, std::uint64_t& units) {
    if (v == 0) {
        units = 0;
        return true;
    }
    std::uint64_t n = 0;
    int top = 0;
    if (!FastDigits(v, n, top)) return false;
    // n * 10^(top - 14), in units of 10^-Decimals: n less `drop` digits.
    const int drop = 14 - top - 2 * t.Percent + 3 * t.Scaling - t.Decimals;
    if (drop <= 0) {
        // n * 10^3 < 2^64: a few digits more stay exact.
        if (drop < -3) return false;
        units = n * kPowersOfTenInt[-drop];
    } else if (drop >= 17) {
        units = 0; // n <= 10^15 is below half of the last unit
    } else {
        units = kDivideByPowerOfTen[static_cast<size_t>(drop)](n + kPowersOfTenInt[drop] / 2);
    }
    return true;
}

// The text of a plain template for a number of `count` digits (none for 0)
// whose lowest nonzero digit is the one at `lowest` (read for "#" after the
// point only), written from w on; digit(at, index) writes the digit of the
// given index there, index 0 being the last decimal's. Returns the end.
template <class TDigitWriter>
char16_t* WritePlain(const TNumberTemplate& t, int count, int lowest, char16_t* w, TDigitWriter digit) {
    const bool thousands = t.Thousands && t.ThousandSep != 0;
    const int decimals = t.Decimals;
    for (const TTemplateOp& op : t.Ops) {
        switch (op.Kind) {
        case TTemplateOpKind::Text:
            w = std::copy_n(t.Text.data() + op.Start, op.Count, w);
            break;
        case TTemplateOpKind::Placeholder: {
            const int index = op.Power + decimals;
            // "0" shows the digit or zero; "#" a digit within the number only.
            if (op.Char == u'0' || (op.Power >= 0 ? index < count : index >= lowest && count > 0)) {
                digit(w++, index);
                if (op.SeparatorAfter) *w++ = t.ThousandSep;
            }
            break;
        }
        case TTemplateOpKind::Higher: {
            // The digits above the placeholders, highest first.
            const int below = std::max(t.Mantissa.IntDigits, 0) + decimals;
            for (int index = count - 1; index >= below; --index) {
                digit(w++, index);
                const int power = index - decimals;
                if (thousands && power > 0 && power % 3 == 0) *w++ = t.ThousandSep;
            }
            break;
        }
        default:
            break;
        }
    }
    return w;
}

// The room WritePlain takes at most (RenderDigits takes as much).
size_t PlainRoom(const TNumberTemplate& t, int count) {
    return t.Text.size() + t.Mantissa.Positions.size() + 2 * static_cast<size_t>(count) + 2;
}

// RenderDigits for a plain template with the unit count of its number.
void RenderPlain(const TNumberTemplate& t, std::uint64_t units, std::u16string& out) {
    // The digits that units has.
    int count = 0;
    if (units > 0) {
        const int below = (std::bit_width(units) * 1233) >> 12; // 10^below <= 10 * units
        count = below + (units >= kPowersOfTenInt[below] ? 1 : 0);
    }
    // The digits of units, lowest last, with zeros above them as far as the
    // placeholders reach: eight at a time, from groups that do not wait on each other.
    char16_t digits[kPlainDigits];
    auto eight = [&](char16_t* w, std::uint32_t v) {
        const std::uint32_t high = v / 10000, low = v % 10000;
        WriteDigitPair(w, high / 100);
        WriteDigitPair(w + 2, high % 100);
        WriteDigitPair(w + 4, low / 100);
        WriteDigitPair(w + 6, low % 100);
    };
    const int needed = t.HasLayouts ? count : std::max(count, static_cast<int>(t.Mantissa.Positions.size()));
    eight(digits + kPlainDigits - 8, static_cast<std::uint32_t>(units % 100000000));
    if (needed > 8) {
        const std::uint64_t above = units / 100000000;
        eight(digits + kPlainDigits - 16, static_cast<std::uint32_t>(above % 100000000));
        if (needed > 16) {
            const auto top = static_cast<std::uint32_t>(above / 100000000); // below 10^4
            WriteDigitPair(digits, top / 100);
            WriteDigitPair(digits + 2, top % 100);
        }
    }
    auto digitAt = [&](int index) { return digits[kPlainDigits - 1 - index]; };
    if (t.HasLayouts) {
        // The text for this many digits, and the digits written into it.
        const auto c = static_cast<size_t>(count);
        const size_t at = out.size();
        out.append(t.LayoutTexts, t.LayoutTextStart[c], t.LayoutTextStart[c + 1] - t.LayoutTextStart[c]);
        char16_t* const base = out.data() + at;
        for (std::uint32_t k = t.LayoutSlotStart[c]; k < t.LayoutSlotStart[c + 1]; ++k)
            base[t.LayoutSlots[k].At] = digitAt(t.LayoutSlots[k].Index);
        return;
    }
    int lowest = 0;
    if (t.HashDecimals && units > 0) {
        while (digitAt(lowest) == u'0')
            ++lowest;
    }
    const size_t room = PlainRoom(t, count);
    char16_t local[128];
    std::u16string large;
    if (room > std::size(local)) large.resize(room);
    char16_t* const start = room > std::size(local) ? large.data() : local;
    const char16_t* const end =
        WritePlain(t, count, lowest, start, [&](char16_t* at, int index) { *at = digitAt(index); });
    out.append(start, static_cast<size_t>(end - start));
}

// The texts of a plain template without "#" after the point, for every digit
// count, with where the digits go; none when a text is too long to index.
void BuildPlainLayouts(TNumberTemplate& t) {
    if (PlainRoom(t, kPlainDigits) > 0xFFFF) return;
    std::u16string text(PlainRoom(t, kPlainDigits), u'\0');
    for (int count = 0; count <= kPlainDigits; ++count) {
        t.LayoutTextStart[static_cast<size_t>(count)] = static_cast<std::uint32_t>(t.LayoutTexts.size());
        t.LayoutSlotStart[static_cast<size_t>(count)] = static_cast<std::uint32_t>(t.LayoutSlots.size());
        char16_t* const start = text.data();
        const char16_t* const end = WritePlain(t, count, 0, start, [&](char16_t* at, int index) {
            // A digit the number does not have is a zero in every number of this many digits.
            if (index < count) {
                t.LayoutSlots.push_back(
                    TPlainSlot{static_cast<std::uint16_t>(at - start), static_cast<std::uint8_t>(index)});
            }
            *at = u'0';
        });
        t.LayoutTexts.append(start, static_cast<size_t>(end - start));
    }
    t.LayoutTextStart[kPlainDigits + 1] = static_cast<std::uint32_t>(t.LayoutTexts.size());
    t.LayoutSlotStart[kPlainDigits + 1] = static_cast<std::uint32_t>(t.LayoutSlots.size());
    t.HasLayouts = true;
}

// The template's ops, in the order they are written out.
void BuildTemplateOps(TNumberTemplate& t) {
    auto higherAt = [](const TDigitCollection& r) {
        return r.Positions.empty() ? r.PointPos : std::min(r.PointPos, r.Positions[0]);
    };
    const std::int32_t mantissaHigher = higherAt(t.Mantissa);
    const std::int32_t exponentHigher = higherAt(t.Exponent);
    // The exponent's sign stands right before its digits, after any literal that follows "E+" ("e+|#"
    // shows "e|+5").
    const std::int32_t signAt = t.HasExp ? exponentHigher : -1;
    const bool thousands = t.Thousands && t.ThousandSep != 0;
    const auto len = static_cast<std::int32_t>(t.Text.size());
    auto& ops = t.Ops;
    ops.clear();
    size_t m = 0, x = 0;
    for (std::int32_t q = 0;; ++q) {
        if (q == signAt) ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::ExponentSign});
        if (t.HasExp && q == exponentHigher)
            ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::Higher, .Exponent = true});
        if (q == mantissaHigher) ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::Higher});
        if (q == len) break;
        const bool spaced = std::any_of(t.Adapt.Spacing.begin(), t.Adapt.Spacing.end(),
                                        [q](const TCharAndPos& e) { return e.Pos == q; });
        if (spaced || t.Adapt.FillPos == q) ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::Adapt, .Start = q});
        const char16_t c = t.Text[static_cast<size_t>(q)];
        if (m < t.Mantissa.Positions.size() && t.Mantissa.Positions[m] == q) {
            const int power = t.Mantissa.IntDigits - static_cast<int>(m) - 1;
            ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::Placeholder,
                                      .SeparatorAfter = thousands && power > 0 && power % 3 == 0,
                                      .Char = c,
                                      .Power = power});
            ++m;
        } else if (x < t.Exponent.Positions.size() && t.Exponent.Positions[x] == q) {
            const int power = t.Exponent.IntDigits - static_cast<int>(x) - 1;
            ops.push_back(
                TTemplateOp{.Kind = TTemplateOpKind::Placeholder, .Exponent = true, .Char = c, .Power = power});
            ++x;
        } else if (!ops.empty() && ops.back().Kind == TTemplateOpKind::Text &&
                   ops.back().Start + ops.back().Count == q) {
            ++ops.back().Count;
        } else {
            ops.push_back(TTemplateOp{.Kind = TTemplateOpKind::Text, .Start = q, .Count = 1});
        }
    }
}

void FinishTemplate(TNumberTemplate& t, const TFormatSettings& settings) {
    const std::int32_t lastPos = t.Mantissa.Positions.empty() ? -1 : t.Mantissa.Positions.back();
    for (const TComma& comma : t.Commas) {
        if (comma.Thousands)
            t.Thousands = true;
        else if (comma.Scales || comma.Pos > lastPos)
            ++t.Scaling;
    }
    t.ThousandSep = settings.ThousandSeparator;
    for (std::int32_t k = 0; k < t.Mantissa.IntDigits && k < static_cast<std::int32_t>(t.Mantissa.Positions.size());
         ++k)
        t.IntegerZero =
            t.IntegerZero || t.Text[static_cast<size_t>(t.Mantissa.Positions[static_cast<size_t>(k)])] == u'0';
    BuildTemplateOps(t);
    t.Decimals = static_cast<int>(t.Mantissa.Positions.size()) - t.Mantissa.IntDigits;
    t.Plain = !t.HasExp && t.Exponent.Positions.empty() && t.Mantissa.Positions.size() <= kPlainDigits &&
              std::all_of(t.Ops.begin(), t.Ops.end(), [](const TTemplateOp& op) {
                  return op.Kind == TTemplateOpKind::Text || op.Kind == TTemplateOpKind::Higher ||
                         (op.Kind == TTemplateOpKind::Placeholder && op.Char != u'?');
              });
    t.HashDecimals = std::any_of(t.Ops.begin(), t.Ops.end(), [](const TTemplateOp& op) {
        return op.Kind == TTemplateOpKind::Placeholder && op.Power < 0 && op.Char == u'#';
    });
}

TNumberTemplate CompileTemplate(std::u16string_view text, TSectionSettings& settings) {
    TNumberTemplate t;
    BuildNumberTemplate(text, 0, settings, t);
    FinishTemplate(t, settings.Get());
    return t;
}

// A fraction read from a section: its pieces as number runs of their own.
struct TFractionStep {
    TFraction Layout;
    int Percent = 0;
    TNumberTemplate Whole, Numerator, Denominator, Tail;
    // Mixed: the literal text between the whole number and the numerator ("\:" in "#\:#/#"),
    // shown only after a digit of the whole number.
    std::u16string Joint;
    // Mixed: which pieces have a "?" placeholder (they keep their room in blanks), and whether the
    // numerator has a "0" (a zero numerator is then shown, as 0/1).
    bool WholeBlanks = false, NumeratorBlanks = false, DenominatorBlanks = false, NumeratorZero = false;
    // Blanks that keep the room of a mixed fraction whose numerator is 0, and
    // the characters whose widths they stand for.
    std::u16string RoomChars;
};

std::unique_ptr<TFractionStep> CompileFraction(TSectionState& st, const TNumberTemplate& t) {
    auto f = std::make_unique<TFractionStep>();
    const TFraction& fr = t.Fraction;
    f->Layout = fr;
    f->Percent = t.Percent;
    const std::u16string_view text = st.Text;
    auto hasPlaceholder = [&](std::int32_t from, std::int32_t to, char16_t c) {
        for (std::int32_t i = from; i < to && i < st.Length(); ++i) {
            if (text[i] == u'\\' || text[i] == u'_' || text[i] == u'*') {
                ++i;
            } else if (text[i] == c) {
                return true;
            }
        }
        return false;
    };
    std::int32_t wholeEnd = fr.NumStart;
    if (fr.Mixed) {
        // The whole number ends at its last placeholder; the literal after it joins it to the numerator.
        wholeEnd = fr.StartPos;
        for (std::int32_t i = fr.StartPos; i < fr.NumStart; ++i) {
            if (text[i] == u'\\' || text[i] == u'_' || text[i] == u'*') {
                ++i;
            } else if (IsPlaceholder(text[i])) {
                wholeEnd = i + 1;
            }
        }
        f->Whole = CompileTemplate(text.substr(fr.StartPos, wholeEnd - fr.StartPos), st.Settings);
        const TNumberTemplate joint = CompileTemplate(text.substr(wholeEnd, fr.NumStart - wholeEnd), st.Settings);
        bool unused = true;
        TAdaptativeFormats none;
        RenderDigits(joint, 0, false, false, false, unused, f->Joint, none);
        f->WholeBlanks = hasPlaceholder(fr.StartPos, wholeEnd, u'?');
        f->NumeratorBlanks = hasPlaceholder(fr.NumStart, fr.SlashPos, u'?');
        f->NumeratorZero = hasPlaceholder(fr.NumStart, fr.SlashPos, u'0');
        f->DenominatorBlanks = hasPlaceholder(fr.SlashPos + 1, fr.DenLast + 1, u'?');
    }
    const std::int32_t numStart = fr.Mixed ? fr.NumStart : fr.StartPos;
    f->Numerator = CompileTemplate(text.substr(numStart, fr.SlashPos - numStart), st.Settings);
    if (fr.FixedDenominator >= 0) {
        f->Denominator = CompileTemplate(
            std::u16string(text.substr(fr.SlashPos + 1, fr.DenFirst - fr.SlashPos - 1)) + u"#", st.Settings);
    } else {
        f->Denominator = CompileTemplate(text.substr(fr.SlashPos + 1, fr.DenLast - fr.SlashPos), st.Settings);
    }
    f->Tail = CompileTemplate(u"#" + std::u16string(text.substr(fr.DenLast + 1)), st.Settings);
    if (fr.Mixed) {
        const std::int32_t roomEnd = fr.FixedDenominator >= 0 ? fr.SlashPos : fr.DenLast;
        f->RoomChars = f->Joint;
        for (std::int32_t i = fr.NumStart; i <= roomEnd && i < st.Length(); ++i)
            f->RoomChars += IsPlaceholder(text[i]) ? u'0' : text[i];
    }
    return f;
}

// A piece of a fraction, appended; returns whether it showed only blanks.
bool RenderFractionPiece(const TNumberTemplate& t, double value, bool denominator, bool unitsAlways, bool& allZero,
                         std::u16string& out, TAdaptativeFormats& adapt) {
    const size_t from = out.size();
    RenderDigits(t, value, false, denominator, unitsAlways, allZero, out, adapt);
    for (size_t i = from; i < out.size(); ++i) {
        if (out[i] != u' ') return false;
    }
    return true;
}

// False when the value is not finite.
bool RenderFraction(const TFractionStep& f, double x, bool& allZero, std::u16string& out, TAdaptativeFormats& adapt) {
    double v = std::fabs(x);
    for (int p = 0; p < f.Percent; ++p)
        v *= 100;
    if (!std::isfinite(v)) return false;
    const TFraction::TResult r = f.Layout.Compute(v);
    if (f.Layout.Mixed) {
        const bool numeratorZero = r.Numerator == 0;
        // A zero numerator hides the fraction, unless a "0" placeholder shows it (as 0/1).
        const bool hidden = numeratorZero && !f.NumeratorZero;
        auto blanks = [&](std::u16string_view chars) {
            for (char16_t c : chars) {
                adapt.SetSpacing(std::u16string_view(&c, 1), static_cast<std::int32_t>(out.size()));
                out += u' ';
            }
        };
        // The whole number: "0" when nothing else is shown; beside a shown 0/1 a "#" stays empty.
        const size_t wholeFrom = out.size();
        RenderDigits(f.Whole, r.Whole, false, false, numeratorZero, allZero, out, adapt, !hidden);
        const bool wholeDigit = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(wholeFrom), out.end(),
                                            [](char16_t c) { return IsAsciiDigit(c); }) &&
                                (r.Whole != 0 || numeratorZero || f.Whole.Text.find(u'0') != std::u16string::npos);
        const bool roomKept = f.WholeBlanks || f.NumeratorBlanks || f.DenominatorBlanks;
        if (hidden) {
            if (roomKept) blanks(f.RoomChars);
        } else {
            if (wholeDigit)
                out += f.Joint;
            else if (f.WholeBlanks || f.NumeratorBlanks)
                blanks(f.Joint);
            RenderFractionPiece(f.Numerator, r.Numerator, false, numeratorZero, allZero, out, adapt);
            out += u'/';
            RenderFractionPiece(f.Denominator, r.Denominator, true, false, allZero, out, adapt);
        }
    } else {
        if (RenderFractionPiece(f.Numerator, r.Numerator, false, true, allZero, out, adapt)) out += u'0';
        out += u'/';
        RenderFractionPiece(f.Denominator, r.Denominator, true, false, allZero, out, adapt);
    }
    // The text after the denominator shows its literals only.
    RenderFractionPiece(f.Tail, 0, false, false, allZero, out, adapt);
    return true;
}

bool StartsWithGeneral(std::u16string_view upper, std::int32_t pos) {
    return upper.substr(static_cast<size_t>(pos)).starts_with(u"GENERAL");
}

// Position after a colour bracket that opens the section, whatever workbook
// later names its palette; 0 when there is none.
std::int32_t SectionColorEnd(std::u16string_view section) {
    if (section.empty() || section[0] != u'[') return 0;
    const size_t close = section.find(u']');
    if (close == std::u16string_view::npos) return 0;
    const std::u16string_view name = section.substr(1, close - 1);
    for (const char16_t* c : {u"BLACK", u"CYAN", u"BLUE", u"GREEN", u"MAGENTA", u"RED", u"WHITE", u"YELLOW"}) {
        if (SameIgnoringCase(name, c)) return static_cast<std::int32_t>(close + 1);
    }
    if (name.size() < 6 || name.size() > 8 || !SameIgnoringCase(name.substr(0, 5), u"COLOR")) return 0;
    std::int32_t index = 0;
    for (char16_t c : name.substr(5)) {
        if (!IsAsciiDigit(c)) return 0;
        index = index * 10 + (c - u'0');
    }
    return index >= 1 && index <= 56 ? static_cast<std::int32_t>(close + 1) : 0;
}

enum class TStepKind : std::uint8_t {
    Literal,
    Elapsed,
    DateRun,
    Number,
    Fraction,
    AllZero,    // a number run without placeholders: nothing shown yet
    NotAllZero, // a number run at the end of the section
    ValueText,  // "@"
    General,
    Fallback, // text no reader understands: the whole section shows the plain number
};

} // namespace

struct TStep {
    TStepKind Kind = TStepKind::Literal;
    std::u16string Text;
    TAdaptativeFormats Adapt;
    char16_t Unit = 0;
    int Digits = 0;
    std::unique_ptr<TDateRunStep> Date;
    std::unique_ptr<TNumberTemplate> Number;
    std::unique_ptr<TFractionStep> Fraction;
    const TFormatSettings* Settings = nullptr;
    std::shared_ptr<const TFormatSettings> OwnSettings;
};

struct TCompiledSection {
    std::u16string Text;
    bool ColorFirst = false;
    std::vector<TStep> Steps;
    bool HasDate = false, HasTime = false, TextUsed = false;
    // An elapsed-time bracket: a negative time shows "-" once in front of its parts.
    bool HasElapsed = false;
    // Digits of the seconds shown (0: whole seconds, also when no seconds are shown).
    int RoundDigits = -1;
};

namespace {

void FlushLiteral(TSectionState& st, TCompiledSection& cs) {
    if (st.Output.empty() && st.Adapt.IsEmpty()) return;
    TStep step;
    step.Kind = TStepKind::Literal;
    step.Text = std::move(st.Output);
    step.Adapt = std::move(st.Adapt);
    st.Output.clear();
    st.Adapt = TAdaptativeFormats::Empty();
    cs.Steps.push_back(std::move(step));
}

void AddStep(TSectionState& st, TCompiledSection& cs, TStepKind kind) {
    FlushLiteral(st, cs);
    TStep step;
    step.Kind = kind;
    step.Settings = &st.Settings.Get();
    step.OwnSettings = st.Settings.Shared();
    cs.Steps.push_back(std::move(step));
}

void CompileNumberRun(TSectionState& st, TCompiledSection& cs) {
    if (st.AtEnd()) {
        AddStep(st, cs, TStepKind::NotAllZero);
        return;
    }
    auto t = std::make_unique<TNumberTemplate>();
    BuildNumberTemplate(st.Text, st.Pos, st.Settings, *t);
    FinishTemplate(*t, st.Settings.Get());
    if (t->Mantissa.Positions.empty() && t->Exponent.Positions.empty()) {
        AddStep(st, cs, TStepKind::AllZero);
        return;
    }
    if (t->Fraction.SlashPos >= 0 && t->Fraction.DenFirst >= 0) {
        AddStep(st, cs, TStepKind::Fraction);
        cs.Steps.back().Fraction = CompileFraction(st, *t);
    } else {
        if (t->Plain && !t->HashDecimals) BuildPlainLayouts(*t);
        AddStep(st, cs, TStepKind::Number);
        cs.Steps.back().Number = std::move(t);
    }
    st.Pos = st.Length();
}

bool MinusSuppressed(const TCompiledSection& cs, bool allZero, bool suppressMinus, bool dates1904, double x) {
    if (!(x < 0)) return true;
    const bool dateOrTime = cs.HasDate || cs.HasTime;
    if (cs.HasElapsed) return cs.TextUsed || suppressMinus;
    return cs.TextUsed || (dateOrTime && !dates1904) || suppressMinus || (!dateOrTime && allZero);
}

} // namespace

// ---- section settings and state ----

TSectionSettings::TSectionSettings() : FActive(&TDevuRerFormatSettings::Current().Settings()) {}

bool TSectionSettings::SwitchToLocale(std::int32_t lcid) {
    const std::u16string name = CultureNameFromLcid(lcid);
    if (name.empty()) return false;
    auto settings = CultureSettingsFor(name);
    if (!settings) return false;
    FOwn = std::move(settings);
    FActive = FOwn.get();
    return true;
}

TSectionState::TSectionState(std::u16string_view text) : Text(text), Upper(ToUpperStr(text, false)) {}

void TSectionState::FinishWith(std::u16string_view text) {
    Output = std::u16string(text);
    Adapt = TAdaptativeFormats::Empty();
    Pos = Length();
    Finished = true;
}

const std::u16string& HashesText() {
    static const std::u16string hashes(19, u'#');
    return hashes;
}

void AppendPatternLiteral(std::u16string& pattern, std::u16string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            pattern += u"'\"'";
            ++i;
            continue;
        }
        const size_t end = std::min(text.find(u'"', i), text.size());
        pattern += u'"';
        pattern.append(text.substr(i, end - i));
        pattern += u'"';
        i = end;
    }
}

void AppendGeneralText(double x, int precision, TExponentForm form, char16_t decimalSeparator, std::u16string& out) {
    AppendGeneralTextWithin(x, precision, 3, form, decimalSeparator, out);
}

void AppendShortGeneralText(double x, char16_t decimalSeparator, std::u16string& out) {
    const double a = std::fabs(x);
    if (!std::isfinite(a) || a == 0 || a >= 1) {
        // Ten digits and the point, eleven digits without one, else a mantissa beside "E+nn".
        const int precision = a < 1e10 ? 10 : a < 1e11 ? 11 : a < 1e100 ? 6 : 5;
        AppendGeneralText(x, precision, TExponentForm::Signed, decimalSeparator, out);
        return;
    }
    TDecimal d;
    GeneralDigits(a, 6, d);
    // "0." and nine places, unless the exponent form shows more of the number's digits.
    const int places = 9 + d.Top + 1;
    if (places >= 1 && (places >= 6 || d.Count <= places)) {
        AppendGeneralTextWithin(x, places, 9, TExponentForm::Signed, decimalSeparator, out);
        return;
    }
    AppendGeneralTextWithin(x, a < 1e-99 ? 5 : 6, 0, TExponentForm::Signed, decimalSeparator, out);
}

void AppendGeneralTextWithin(double x, int precision, int zerosAfterPoint, TExponentForm form,
                             char16_t decimalSeparator, std::u16string& out) {
    if (!std::isfinite(x)) {
        out += std::isnan(x) ? u"NAN" : (x < 0 ? u"-INF" : u"INF");
        return;
    }
    if (x == 0) {
        out += u'0';
        return;
    }
    TDecimal d;
    GeneralDigits(std::fabs(x), precision, d);
    // Sign, 15 digits, separator and "E-308", or "0.000" and 15 digits: the text is built here and appended once.
    char16_t text[32];
    char16_t* w = text;
    auto digits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            *w++ = static_cast<char16_t>(d.Digits[i]);
    };
    if (x < 0) *w++ = u'-';
    const int intDigits = d.Top + 1;
    if (intDigits > precision || intDigits < -zerosAfterPoint) {
        digits(0, 1);
        if (d.Count > 1) {
            *w++ = decimalSeparator;
            digits(1, d.Count);
        }
        *w++ = u'E';
        int e = d.Top;
        if (e < 0) {
            *w++ = u'-';
            e = -e;
        } else if (form == TExponentForm::Signed) {
            *w++ = u'+';
        }
        if (e >= 100) {
            *w++ = static_cast<char16_t>(u'0' + e / 100);
            e %= 100;
            WriteDigitPair(w, static_cast<unsigned>(e));
            w += 2;
        } else if (e >= 10 || form == TExponentForm::Signed) {
            WriteDigitPair(w, static_cast<unsigned>(e));
            w += 2;
        } else {
            *w++ = static_cast<char16_t>(u'0' + e);
        }
    } else if (intDigits <= 0) {
        *w++ = u'0';
        *w++ = decimalSeparator;
        for (int i = intDigits; i < 0; ++i)
            *w++ = u'0';
        digits(0, d.Count);
    } else if (d.Count <= intDigits) {
        digits(0, d.Count);
        for (int i = d.Count; i < intDigits; ++i)
            *w++ = u'0';
    } else {
        digits(0, intDigits);
        *w++ = decimalSeparator;
        digits(intDigits, d.Count);
    }
    out.append(text, w);
}

// ---- colours ----

std::int32_t ReadSectionColor(std::u16string_view section, TUIColor& color, const IFormatWorkbook* workbook) {
    if (section.empty() || section[0] != u'[') return 0;
    const size_t close = section.find(u']');
    if (close == std::u16string_view::npos) return 0;
    const std::u16string_view name = section.substr(1, close - 1);
    struct TNamedColor {
        const char16_t* Name;
        std::uint32_t Argb;
    };
    static constexpr TNamedColor kColors[] = {
        {u"BLACK", 0xFF000000u},   {u"CYAN", 0xFF00FFFFu}, {u"BLUE", 0xFF0000FFu},  {u"GREEN", 0xFF008000u},
        {u"MAGENTA", 0xFFFF00FFu}, {u"RED", 0xFFFF0000u},  {u"WHITE", 0xFFFFFFFFu}, {u"YELLOW", 0xFFFFFF00u},
    };
    for (const auto& c : kColors) {
        if (SameIgnoringCase(name, c.Name)) {
            color = TUIColor(c.Argb);
            return static_cast<std::int32_t>(close + 1);
        }
    }
    if (name.size() < 6 || name.size() > 8 || !SameIgnoringCase(name.substr(0, 5), u"COLOR")) return 0;
    std::int32_t index = 0;
    for (char16_t c : name.substr(5)) {
        if (!IsAsciiDigit(c)) return 0;
        index = index * 10 + (c - u'0');
    }
    if (workbook == nullptr || index < 1 || index > workbook->ColorPaletteCount()) return 0;
    color = workbook->GetColorPalette(index);
    return static_cast<std::int32_t>(close + 1);
}

// ---- literal readers ----

bool ReadLocaleTag(TSectionState& st, std::int32_t& pos, std::u16string& out, bool asPatternLiteral) {
    return ReadLocaleTagAt(st.Text, pos, out, asPatternLiteral, st.Settings);
}

bool SkipBracket(TSectionState& st) {
    if (st.AtEnd() || st.Text[st.Pos] != u'[') return false;
    const size_t close = st.Text.find(u']', static_cast<size_t>(st.Pos + 1));
    if (close == std::u16string_view::npos) return false;
    if (st.Pos + 1 < st.Length() && st.Text[st.Pos + 1] == u'$') {
        std::int32_t j = st.Pos + 2;
        while (j < static_cast<std::int32_t>(close) && st.Text[j] != u'-')
            ++j;
        st.Output.append(st.Text.substr(st.Pos + 2, j - st.Pos - 2));
    }
    st.Pos = static_cast<std::int32_t>(close + 1);
    return true;
}

bool ReadLiteralToken(TSectionState& st) {
    if (st.AtEnd()) return false;
    const std::u16string_view text = st.Text;
    const std::int32_t n = st.Length();
    const std::int32_t pos = st.Pos;
    const char16_t c = text[pos];
    switch (c) {
    case u' ':
    case u'$':
    case u'(':
    case u')':
    case u'!':
    case u'^':
    case u'&':
    case u'\'':
    case u'-':
    case u'\u00B4':
    case u'~':
    case u'{':
    case u'}':
    case u'=':
    case u'<':
    case u'>':
    case u'/':
        st.Output += c;
        ++st.Pos;
        return true;
    case u'\\':
        if (pos + 1 < n) {
            const std::int32_t u = CharUnits(text, pos + 1);
            st.Output.append(text.substr(pos + 1, u));
            st.Pos += 1 + u;
        } else {
            ++st.Pos;
        }
        return true;
    case u'*':
        if (pos + 1 < n) {
            const std::int32_t u = CharUnits(text, pos + 1);
            st.Adapt.FillPos = static_cast<std::int32_t>(st.Output.size());
            st.Output.append(text.substr(pos + 1, u));
            st.Pos += 1 + u;
        } else {
            ++st.Pos;
        }
        return true;
    case u'_':
        if (pos + 1 < n) {
            st.Adapt.AddSpacing(text, pos + 1, static_cast<std::int32_t>(st.Output.size()));
            st.Output += u' ';
            st.Pos += 1 + CharUnits(text, pos + 1);
        } else {
            ++st.Pos;
        }
        return true;
    case u'"': {
        const size_t close = text.find(u'"', static_cast<size_t>(pos + 1));
        const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
        st.Output.append(text.substr(pos + 1, end - pos - 1));
        st.Pos = close == std::u16string_view::npos ? n : end + 1;
        return true;
    }
    default:
        if (c >= u'1' && c <= u'9') {
            st.Output += c;
            ++st.Pos;
            return true;
        }
        return false;
    }
}

bool AppendValueText(TSectionState& st, std::u16string_view valueText) {
    if (st.AtEnd() || st.Text[st.Pos] != u'@') return false;
    st.Output.append(valueText);
    st.TextUsed = true;
    ++st.Pos;
    return true;
}

// ---- the section loop ----

std::shared_ptr<const TCompiledSection> CompileNumberSection(std::u16string_view section) {
    auto cs = std::make_shared<TCompiledSection>();
    cs->Text = std::u16string(section);
    TSectionState st(cs->Text);
    st.Pos = SectionColorEnd(section);
    cs->ColorFirst = st.Pos > 0;
    bool seconds = false;
    int fracDigits = 0;
    // The units an elapsed bracket has shown: the same letter later in the section shows the
    // elapsed count again ("[h] h" is "75 75", not "75 3").
    std::u16string elapsedUnits;
    auto addElapsed = [&](char16_t unit, int digits) {
        AddStep(st, *cs, TStepKind::Elapsed);
        cs->Steps.back().Unit = unit;
        cs->Steps.back().Digits = digits;
        seconds = seconds || unit == u'S';
        if (elapsedUnits.find(unit) == std::u16string::npos) elapsedUnits += unit;
    };
    std::int32_t hourEnd = -1;
    auto readRepeatedUnit = [&] {
        if (st.AtEnd() || elapsedUnits.find(st.Upper[st.Pos]) == std::u16string::npos) return false;
        const char16_t again = st.Upper[st.Pos];
        std::int32_t end = st.Pos;
        while (end < st.Length() && st.Upper[end] == again)
            ++end;
        const int count = end - st.Pos;
        st.Pos = end;
        if (again == u'H') hourEnd = end;
        addElapsed(again, count);
        return true;
    };
    while (!st.AtEnd()) {
        const std::int32_t start = st.Pos;
        ReadLocaleTag(st, st.Pos, st.Output, false);
        char16_t unit = 0;
        int digits = 0;
        if (ReadElapsedTime(st, hourEnd, unit, digits)) addElapsed(unit, digits);
        if (readRepeatedUnit()) continue;
        SkipBracket(st);
        ReadLiteralToken(st);
        if (readRepeatedUnit()) continue;
        auto run = std::make_unique<TDateRunStep>();
        if (ReadDateTimeRun(st, st.Pos == hourEnd, *run)) {
            seconds = seconds || run->ShowsSeconds;
            fracDigits = std::max(fracDigits, run->FracDigits);
            AddStep(st, *cs, TStepKind::DateRun);
            cs->Steps.back().Date = std::move(run);
        }
        if (!st.HasDate && !st.HasTime) CompileNumberRun(st, *cs);
        if (!st.AtEnd() && st.Text[st.Pos] == u'@') {
            AddStep(st, *cs, TStepKind::ValueText);
            st.TextUsed = true;
            ++st.Pos;
        }
        if (st.Pos != start) continue;
        if (StartsWithGeneral(st.Upper, st.Pos)) {
            AddStep(st, *cs, TStepKind::General);
            st.Pos += 7;
            continue;
        }
        AddStep(st, *cs, TStepKind::Fallback);
        break;
    }
    FlushLiteral(st, *cs);
    cs->HasDate = st.HasDate;
    cs->HasTime = st.HasTime;
    cs->TextUsed = st.TextUsed;
    cs->HasElapsed = !elapsedUnits.empty();
    // Times are taken to the shown fraction of a second, or else to the whole second, before
    // any unit is cut: 23:59:59.6 shows the next day at 00:00 with "hh:mm".
    cs->RoundDigits = seconds ? fracDigits : 0;
    return cs;
}

void RenderNumberSection(const TCompiledSection& cs, const IFormatWorkbook* workbook, bool suppressMinus,
                         bool dates1904, double x, TUIColor& color, TAdaptativeFormats& adapt, bool& hasDate,
                         bool& hasTime, std::u16string& out) {
    out.clear();
    adapt.FillPos = -1;
    adapt.Spacing.clear();
    hasDate = cs.HasDate;
    hasTime = cs.HasTime;
    if (cs.ColorFirst) ReadSectionColor(cs.Text, color, workbook);
    bool allZero = true;
    TTimeValue time;
    bool timeReady = false;
    auto timeValue = [&]() -> const TTimeValue& {
        if (!timeReady) time = PrepareTimeValue(x, cs.RoundDigits);
        timeReady = true;
        return time;
    };
    auto finish = [&](std::u16string_view text) {
        out.assign(text);
        adapt = TAdaptativeFormats::Empty();
    };
    // A minus the section may show goes in first, so that the text need not move
    // to make room for it; it comes out again should the number show as zero.
    const bool minusFirst = !MinusSuppressed(cs, false, suppressMinus, dates1904, x);
    if (minusFirst) out += u'-';
    // An elapsed time below zero shows its parts for the time's length.
    const double shown = x;
    if (cs.HasElapsed && x < 0) x = -x;
    for (const TStep& step : cs.Steps) {
        switch (step.Kind) {
        case TStepKind::Literal: {
            const auto offset = static_cast<std::int32_t>(out.size());
            if (step.Adapt.FillPos >= 0) adapt.FillPos = step.Adapt.FillPos + offset;
            for (const TCharAndPos& e : step.Adapt.Spacing)
                adapt.Spacing.push_back(TCharAndPos{e.Pos + offset, e.Chars});
            out += step.Text;
            break;
        }
        case TStepKind::Elapsed:
            if (!RenderElapsedTime(step.Unit, step.Digits, dates1904, timeValue(), out)) return finish(HashesText());
            break;
        case TStepKind::DateRun:
            if (x < 0 && !dates1904) return finish(HashesText());
            if (!RenderDateTimeRun(*step.Date, dates1904, timeValue(), out)) return finish(HashesText());
            break;
        case TStepKind::Number: {
            const TNumberTemplate& t = *step.Number;
            std::uint64_t units = 0;
            if (t.Plain && PlainUnits(t, std::fabs(x), units)) {
                if (units > 0) allZero = false;
                RenderPlain(t, units, out);
            } else if (!RenderDigits(t, x, true, false, false, allZero, out, adapt)) {
                return finish(u"#NUM!");
            }
            break;
        }
        case TStepKind::Fraction:
            if (!RenderFraction(*step.Fraction, x, allZero, out, adapt)) return finish(u"#NUM!");
            break;
        case TStepKind::AllZero:
            allZero = true;
            break;
        case TStepKind::NotAllZero:
            allZero = false;
            break;
        case TStepKind::ValueText:
            out += TCellValue(x).ToString();
            break;
        case TStepKind::General:
            AppendShortGeneralText(std::fabs(x), step.Settings->DecimalSeparator, out);
            allZero = false;
            break;
        case TStepKind::Fallback: {
            std::u16string plain;
            if (!MinusSuppressed(cs, allZero, suppressMinus, dates1904, shown)) plain += u'-';
            AppendGeneralText(std::fabs(x), 15, TExponentForm::Bare, step.Settings->DecimalSeparator, plain);
            return finish(plain);
        }
        }
    }
    if (minusFirst && MinusSuppressed(cs, allZero, suppressMinus, dates1904, shown)) {
        out.erase(0, 1);
        adapt.Delete(0, 1);
    }
}

std::u16string FormatNumberSection(const IFormatWorkbook* workbook, bool suppressMinus, std::u16string_view section,
                                   bool dates1904, double x, TUIColor& color, TAdaptativeFormats& adapt, bool& hasDate,
                                   bool& hasTime) {
    std::u16string out;
    RenderNumberSection(*CompileNumberSection(section), workbook, suppressMinus, dates1904, x, color, adapt, hasDate,
                        hasTime, out);
    return out;
}

} // namespace sorvelin::engine
